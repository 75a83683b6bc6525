#pragma once

#include "theme/theme.h"

#include <QPushButton>
#include <functional>

namespace ambrel {

// The small painted pill button of the history panel. Emphasis "success",
// "danger" or "neutral" picks its colours. Takes keyboard focus, draws a dotted
// ring while focused, and activates with Space, Enter and Return.
class HistoryActionButton : public QPushButton {
    Q_OBJECT
public:
    HistoryActionButton(const QString& text, const Theme& theme, QWidget* parent = nullptr,
                        const QString& emphasis = QStringLiteral("neutral"));

    // A sign drawn before the label in the label's colour, inside the square it is
    // given; none by default.
    using IconPainter = std::function<void(QPainter&, const QRectF&)>;
    void set_icon(IconPainter icon);
    // Anything but "danger", "neutral" or "success" becomes "neutral".
    void set_emphasis(const QString& emphasis);
    const QString& emphasis() const { return emphasis_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Background, text and outline colours of the current emphasis in the palette's
    // theme, before the disabled and pressed adjustments.
    struct Colors {
        QColor background;
        QColor text;
        QColor outline;
    };
    Colors colors() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString emphasis_;
    int padding_h_ = 0;
    int padding_v_ = 0;
    IconPainter icon_;

    // The icon's square side and the gap after it; 0 without an icon.
    int _icon_side() const;
    int _icon_gap() const;
};

}  // namespace ambrel
