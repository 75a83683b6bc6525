#include "utils/worker.h"

#include "utils/tsan_annotations.h"
#include "utils/worker_signals.h"

#include <exception>

namespace ambrel {

Worker::Worker(std::function<QVariant()> task)
    : task_(std::move(task)), signals_(new WorkerSignals)
{
    setAutoDelete(true);
}

void Worker::run()
{
    // Every emission is posted to the signals object's own thread, in order;
    // the pool thread never emits directly, so no receiver can be missed.
    tsan::acquire(this);  // released by TaskRunner::submit before the pool got it
    WorkerSignals* out = signals_;
    out->post([out] { emit out->started(); });
    try {
        QVariant value = task_();
        out->post([out, value] {
            emit out->finished(value);
            out->deleteLater();
        });
    } catch (const std::exception& error) {
        out->post([out, message = QString::fromUtf8(error.what())] {
            emit out->failed(message);
            out->deleteLater();
        });
    } catch (...) {
        out->post([out] {
            emit out->failed(QStringLiteral("Unknown error"));
            out->deleteLater();
        });
    }
}

}  // namespace ambrel
