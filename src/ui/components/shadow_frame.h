#pragma once

#include <QWidget>

namespace ambrel {

// Holds one widget and paints a soft shadow under it, inside its own rect: a
// graphics effect's shadow reaches past the widget's parent and is cut off there
// in a hard-edged band. The shadow fades within the held widget's width, below it.
class ShadowFrame : public QWidget {
    Q_OBJECT
public:
    // How far below the held widget the shadow reaches, in pixels.
    static constexpr int DEPTH = 18;

    ShadowFrame(QWidget* held, QWidget* parent = nullptr);

    // Follows the held widget's corners.
    void set_corner_radius(int radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* held_;
    int corner_radius_ = 0;
};

}  // namespace ambrel
