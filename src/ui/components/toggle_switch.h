#pragma once

#include "theme/theme.h"

#include <QCheckBox>

class QLabel;

namespace ambrel {

// A painted on/off switch. It stays a checkbox for focus, keyboard and screen
// readers; Enter and Return toggle it as Space does.
class ToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    // The label of the row the switch sits in, restyled along with it; it also
    // gives the switch its accessible name.
    void set_row_label(QLabel* label);
    QLabel* row_label() const { return row_label_; }

    // Colours of the current state in the palette's theme, as painted.
    QColor track_color() const;
    QColor knob_fill_color() const;
    QColor knob_outline_color() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* row_label_ = nullptr;
};

}  // namespace ambrel
