#include "utils/worker.h"

#include "utils/tsan_annotations.h"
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
    tsan::acquire(this);  // released by TaskRunner::submit before the pool got it
    WorkerSignals* out = signals_;
    // Each queued call below is ordered after what this thread did before it.
    tsan::release(out);
    QMetaObject::invokeMethod(out, [out] {
        tsan::acquire(out);
        emit out->started();
    }, Qt::QueuedConnection);
    try {
        QVariant value = task_();
        tsan::release(out);
        QMetaObject::invokeMethod(out, [out, value] {
            tsan::acquire(out);
            emit out->finished(value);
            out->deleteLater();
        }, Qt::QueuedConnection);
    } catch (const std::exception& error) {
        QString message = QString::fromUtf8(error.what());
        tsan::release(out);
        QMetaObject::invokeMethod(out, [out, message] {
            tsan::acquire(out);
            emit out->failed(message);
            out->deleteLater();
        }, Qt::QueuedConnection);
    } catch (...) {
        tsan::release(out);
        QMetaObject::invokeMethod(out, [out] {
            tsan::acquire(out);
            emit out->failed(QStringLiteral("Unknown error"));
            out->deleteLater();
        }, Qt::QueuedConnection);
    }
}

}  // namespace ambrel
