#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace ambrel {

// The small pill in the top bar that says what the application is doing. It paints
// its own rounded background, so the colours follow the theme without a style sheet
// on the badge itself.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_ = Qt::transparent;
    QColor border_ = Qt::transparent;
    int radius_ = 0;
    int padding_h_ = 0;
    int padding_v_ = 0;
    QLabel* label_;
};

}  // namespace ambrel
