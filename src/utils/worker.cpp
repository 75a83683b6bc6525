#include "utils/worker.h"

#include "utils/worker_signals.h"

#include <QMetaObject>
#include <exception>

namespace ambrel {

Worker::Worker(std::function<QVariant()> task)
    : task_(std::move(task)), signals_(new WorkerSignals)
{
    setAutoDelete(true);
}

void Worker::run()
{
    // Every emission is queued to the signals object's own thread, in order;
    // the pool thread never emits directly, so no receiver can be missed.
    WorkerSignals* out = signals_;
    QMetaObject::invokeMethod(out, [out] { emit out->started(); }, Qt::QueuedConnection);
    try {
        QVariant value = task_();
        QMetaObject::invokeMethod(out, [out, value] {
            emit out->finished(value);
            out->deleteLater();
        }, Qt::QueuedConnection);
    } catch (const std::exception& error) {
        QString message = QString::fromUtf8(error.what());
        QMetaObject::invokeMethod(out, [out, message] {
            emit out->failed(message);
            out->deleteLater();
        }, Qt::QueuedConnection);
    } catch (...) {
        QMetaObject::invokeMethod(out, [out] {
            emit out->failed(QStringLiteral("Unknown error"));
            out->deleteLater();
        }, Qt::QueuedConnection);
    }
}

}  // namespace ambrel
