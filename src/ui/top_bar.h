#pragma once

#include "theme/theme.h"
#include "view/status_badge_content.h"

#include <QWidget>

class QAction;
class QPushButton;

namespace ambrel {

class StatusBadge;

// The window's top row: the settings button, the status badge and the import button.
class TopBar : public QWidget {
    Q_OBJECT
public:
    explicit TopBar(const Theme& theme, QWidget* parent = nullptr);

    void show_badge(const BadgeContent& content);
    // The buttons trigger these and show their tooltips.
    void set_actions(QAction* settings, QAction* import_audio);
    void apply_theme(const Theme& theme);

private:
    Theme theme_;
    QPushButton* settings_button_;
    StatusBadge* badge_;
    QPushButton* import_button_;
};

}  // namespace ambrel
