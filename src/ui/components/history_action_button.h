#pragma once

#include "theme/theme.h"

#include <QPushButton>

namespace ambrel {

// The small painted pill button of the history panel. Emphasis "success",
// "danger" or "neutral" picks its colours. Takes keyboard focus, draws a dotted
// ring while focused, and activates with Space, Enter and Return.
class HistoryActionButton : public QPushButton {
    Q_OBJECT
public:
    HistoryActionButton(const QString& text, const Theme& theme, QWidget* parent = nullptr,
                        const QString& emphasis = QStringLiteral("neutral"));

    void set_theme(const Theme& theme);
    // Anything but "danger", "neutral" or "success" becomes "neutral".
    void set_emphasis(const QString& emphasis);
    const QString& emphasis() const { return emphasis_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Background, text and outline colours of the current emphasis, before the
    // disabled and pressed adjustments.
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
    Theme theme_;
    QString emphasis_;
    int padding_h_ = 0;
    int padding_v_ = 0;
};

}  // namespace ambrel
