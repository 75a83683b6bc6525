#pragma once

#include "theme/theme.h"
#include "view/live_card_view.h"

#include <QFrame>
#include <QString>

class QLabel;

namespace ambrel {

// The card that shows the live preview while recording.
class LiveCard : public QFrame {
    Q_OBJECT
public:
    explicit LiveCard(const Theme& theme, QWidget* parent = nullptr);

    void show_view(const LiveCardView& view);

private:

    QLabel* title_;
    QLabel* text_;
};

}  // namespace ambrel
