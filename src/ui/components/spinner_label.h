#pragma once

#include <QLabel>

class QTimer;

namespace ambrel {

// A one-character busy indicator cycling through Braille frames; hidden until started.
class SpinnerLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int FRAME_INTERVAL_MS = 90;

    explicit SpinnerLabel(QWidget* parent = nullptr);

    void start();
    void stop();
    bool is_running() const;

private:
    void _tick();

    QTimer* timer_;
    int frame_ = 0;
};

}  // namespace ambrel
