#pragma once

#include "theme/theme.h"

#include <QPushButton>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace ambrel {

// The large push button of the window. Besides the ordinary signals it reports a
// long press of the left mouse button and plays a hold-to-cancel fill: a
// translucent red bar growing from the left edge that reports when it has filled
// the button. It knows nothing of recording.
class RecordButton : public QPushButton {
    Q_OBJECT
public:
    explicit RecordButton(const QString& text = {}, QWidget* parent = nullptr, int hold_duration = 600);

    // Starts (or restarts from empty) the fill over `duration_ms`.
    void start_cancel_hold(int duration_ms = 2000);
    // Stops and hides a running fill without reporting it; nothing when none runs.
    void cancel_cancel_hold();
    // A fixed corner radius for the fill; absent rounds it by half the height.
    void set_corner_radius(std::optional<int> radius);
    // Recording paints it in the accent colour instead of the success colour.
    void set_recording(bool recording);

signals:
    void long_press_triggered();
    void cancel_hold_finished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _update_fill(const QVariant& progress);
    void _refresh_fill();
    void _fill_finished();

    QTimer* timer_;
    QWidget* fill_;
    QVariantAnimation* fill_anim_;
    bool cancel_active_ = false;
    std::optional<int> corner_radius_;
};

}  // namespace ambrel
