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

    // The badge for what the window is doing, in the colours of the palette in force.
    void show_badge(const BadgeInputs& inputs);
    // The buttons trigger these and show their tooltips.
    void set_actions(QAction* settings, QAction* import_audio);

protected:
    // The icons and the badge follow the palette.
    void changeEvent(QEvent* event) override;

private:
    void _render();

    BadgeInputs badge_inputs_;
    QPushButton* settings_button_;
    StatusBadge* badge_;
    QPushButton* import_button_;
};

}  // namespace ambrel
