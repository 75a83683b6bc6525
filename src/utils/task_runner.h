#pragma once

#include "utils/tsan_annotations.h"
#include "utils/worker.h"
#include "utils/worker_signals.h"

#include <QObject>
#include <QThreadPool>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ambrel {

namespace detail {

template <typename T> struct is_optional : std::false_type {};
template <typename T> struct is_optional<std::optional<T>> : std::true_type {};

// Turns a task's return value into the payload of `finished`; an empty
// optional, like a void function, gives an invalid (absent) QVariant.
template <typename F>
QVariant call_to_variant(F& fn)
{
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        fn();
        return {};
    } else if constexpr (std::is_same_v<std::decay_t<R>, QVariant>) {
        return fn();
    } else if constexpr (is_optional<std::decay_t<R>>::value) {
        auto value = fn();
        return value ? QVariant::fromValue(std::move(*value)) : QVariant();
    } else {
        return QVariant::fromValue(fn());
    }
}

}  // namespace detail

// Submits blocking work to Qt's global thread pool.
class TaskRunner : public QObject {
    Q_OBJECT
public:
    explicit TaskRunner(QObject* parent = nullptr)
        : QObject(parent), pool_(QThreadPool::globalInstance()) {}

    // Returns at once; connect to the signals before going back to the event loop.
    template <typename F, typename... Args>
    WorkerSignals* submit(F&& fn, Args&&... args)
    {
        return submit_reporting([fn = std::forward<F>(fn), tuple = std::make_tuple(std::forward<Args>(args)...)](
                                    WorkerSignals*) mutable { return std::apply(fn, tuple); });
    }

    // Like submit(), with the task's own signals object passed to `fn`, so that the
    // task can post() reports of its own (progress) that arrive before its outcome.
    template <typename F>
    WorkerSignals* submit_reporting(F&& fn)
    {
        auto slot = std::make_shared<WorkerSignals*>(nullptr);
        auto bound = [fn = std::forward<F>(fn), slot]() mutable {
            auto call = [&] { return fn(*slot); };
            return detail::call_to_variant(call);
        };
        auto* worker = new Worker(std::move(bound));
        WorkerSignals* out = worker->worker_signals();
        *slot = out;            // before the pool can run the task
        tsan::release(worker);  // acquired by Worker::run on the pool thread
        pool_->start(worker);
        return out;
    }

private:
    QThreadPool* pool_;
};

}  // namespace ambrel
