#pragma once

#include <QColor>
#include <QWidget>

namespace ambrel {

// The small pill in the top bar that says what the application is doing. It paints
// its rounded background and its text itself, in the colours it is given: a label's
// own palette does not survive the application's style sheet being set again.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit StatusBadge(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setFont(const QFont& font);
    void set_text_color(const QString& color);
    void set_padding(int padding_h, int padding_v);
    // Colours as QColor parses them; "transparent" draws nothing (no outline for the border).
    void set_badge_colors(const QString& background, const QString& border, int radius);

    QColor background() const { return background_; }
    QColor border() const { return border_; }
    int radius() const { return radius_; }

    QColor text_color() const { return text_color_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_ = Qt::transparent;
    QColor border_ = Qt::transparent;
    int radius_ = 0;
    int padding_h_ = 0;
    int padding_v_ = 0;
    QString text_;
    QColor text_color_ = Qt::black;
};

}  // namespace ambrel
