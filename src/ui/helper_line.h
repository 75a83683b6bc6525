#pragma once

#include <QObject>
#include <QString>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

namespace ambrel {

// The window's line of short messages: a message fades in, stays for its duration
// and fades out; a duration of 0 keeps it until the next one.
class HelperLine : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_DURATION_MS = 6000;
    static constexpr int FADE_MS = 180;

    // Takes over `label`'s text, visibility and graphics effect.
    explicit HelperLine(QLabel* label, QObject* parent = nullptr);

    // An empty text clears the line at once, without a fade.
    void show_message(const QString& text, int duration_ms = DEFAULT_DURATION_MS);
    // The text last given, also after it faded out.
    const QString& text() const { return text_; }

private:
    void _fade_out();
    void _on_fade_finished();

    QLabel* label_;
    QGraphicsOpacityEffect* opacity_;
    QPropertyAnimation* anim_;
    QTimer* timer_;
    QString text_;
    bool fading_out_ = false;
};

}  // namespace ambrel
