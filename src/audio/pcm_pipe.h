#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMutex>
#include <atomic>

namespace ambrel {

// A read-only stream that another thread fills: append() may be called from any
// thread, reads and readyRead() happen on the thread the pipe lives on. readyRead()
// is posted once per batch of appends, not once per append.
class PcmPipe : public QIODevice {
    Q_OBJECT
public:
    explicit PcmPipe(QObject* parent = nullptr);

    void append(const QByteArray& bytes);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 max_size) override;
    qint64 writeData(const char* data, qint64 max_size) override;

private:
    mutable QMutex mutex_;
    QByteArray buffer_;
    std::atomic_bool notify_posted_{false};
};

}  // namespace ambrel
