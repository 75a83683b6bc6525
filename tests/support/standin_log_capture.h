#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

namespace ambrel::test {

// Collects every log message (from any thread) while it lives, instead of
// printing it; the previous handler comes back on destruction. Messages of
// categories whose level is disabled never reach it.
class LogCapture {
public:
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Message> messages() const;
    // Texts of one level, optionally of one category only.
    QStringList texts(QtMsgType type, const QString& category = {}) const;
    QStringList texts(QtMsgType type, const QLoggingCategory& category) const
    {
        return texts(type, QString::fromLatin1(category.categoryName()));
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable std::mutex mutex_;
    QList<Message> messages_;
    QtMessageHandler previous_;
};

}  // namespace ambrel::test
