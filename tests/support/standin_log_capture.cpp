/*
 * Routes Qt's process-wide message handler to the LogCapture constructed last. The static handler
 * finds it through an atomic pointer, and a mutex guards the list against concurrent logging.
 */
#include "support/standin_log_capture.h"

#include <atomic>

namespace ambrel::test {

namespace {
std::atomic<LogCapture*> active{nullptr};
}

LogCapture::LogCapture()
{
    // Set before the handler is installed, so its first message already finds a capture.
    active = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
    active = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    LogCapture* capture = active.load();
    if (!capture)
        return;
    std::lock_guard lock(capture->mutex_);
    capture->messages_.append({type, QString::fromUtf8(context.category ? context.category : ""), text});
}

QList<LogCapture::Message> LogCapture::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

QStringList LogCapture::texts(QtMsgType type, const QString& category) const
{
    QStringList result;
    // messages() returns a copy made under the lock, so filtering runs unlocked.
    for (const Message& m : messages())
        if (m.type == type && (category.isEmpty() || m.category == category))
            result << m.text;
    return result;
}

}  // namespace ambrel::test
