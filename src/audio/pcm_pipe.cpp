/*
 * Passes bytes between threads through one mutex-guarded buffer: append() adds at the end and
 * queues a wake-up, and reads take from the front.
 */
#include "audio/pcm_pipe.h"

#include <QMutexLocker>
#include <cstring>

namespace ambrel {

PcmPipe::PcmPipe(QObject* parent) : QIODevice(parent)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void PcmPipe::append(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    {
        const QMutexLocker lock(&mutex_);
        buffer_.append(bytes);
    }
    if (notify_posted_.exchange(true))
        return;
    // Queued to this object: dropped if the pipe is deleted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so bytes appended while a reader is still draining post
            // another one instead of going unnoticed.
            notify_posted_ = false;
            emit readyRead();
        },
        Qt::QueuedConnection);
}

qint64 PcmPipe::bytesAvailable() const
{
    const QMutexLocker lock(&mutex_);
    return buffer_.size() + QIODevice::bytesAvailable();
}

qint64 PcmPipe::readData(char* data, qint64 max_size)
{
    const QMutexLocker lock(&mutex_);
    const qint64 n = std::min<qint64>(max_size, buffer_.size());
    std::memcpy(data, buffer_.constData(), size_t(n));
    buffer_.remove(0, n);
    // An empty buffer gives 0, not -1: nothing yet, rather than an error or the end.
    return n;
}

qint64 PcmPipe::writeData(const char*, qint64)
{
    return -1;
}

}  // namespace ambrel
