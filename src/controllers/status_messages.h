#pragma once

#include <QObject>
#include <QString>

namespace ambrel {

// The window's two message lines as the controllers speak to them: the helper line,
// whose message fades after its duration (0 keeps it until the next), and the error
// line, which keeps its text until replaced. The window shows what is emitted.
class StatusMessages : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_DURATION_MS = 6000;

    using QObject::QObject;

    // An empty text clears the helper line.
    void show(const QString& text, int duration_ms = DEFAULT_DURATION_MS) { emit message_shown(text, duration_ms); }
    // An empty text clears the error line.
    void set_error(const QString& text) { emit error_set(text); }

signals:
    void message_shown(const QString& text, int duration_ms);
    void error_set(const QString& text);
};

}  // namespace ambrel
