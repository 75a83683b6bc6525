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

namespace detail {

// What every typed task offers whatever its value: its failure and its signals.
template <typename Derived>
class TaskBase {
public:
    // `failed(QString)` with the text of what the function threw.
    template <typename Failed>
    const Derived& on_failed(QObject* context, Failed failed) const
    {
        QObject::connect(signals_, &WorkerSignals::failed, context, std::move(failed));
        return static_cast<const Derived&>(*this);
    }
    WorkerSignals* worker_signals() const { return signals_; }

protected:
    explicit TaskBase(WorkerSignals* out) : signals_(out) {}

    WorkerSignals* signals_;
};

}  // namespace detail

// A task's outcome on the submitting thread, typed: the function's value reaches
// on_done() as itself, not through a QVariant. The value is written on the pool
// thread before the outcome is posted, and read once, when it is delivered (the
// post carries the sanitizer's hand-over). Connect before going back to the event loop.
template <typename T>
class Task : public detail::TaskBase<Task<T>> {
public:
    Task(WorkerSignals* out, std::shared_ptr<std::optional<T>> value)
        : detail::TaskBase<Task<T>>(out), value_(std::move(value))
    {
    }

    // `done(T)` in `context`'s thread once the function returned; at most one receiver.
    template <typename Done>
    const Task& on_done(QObject* context, Done done) const
    {
        QObject::connect(this->signals_, &WorkerSignals::finished, context,
                         [value = value_, done = std::move(done)]() mutable { done(std::move(**value)); });
        return *this;
    }

private:
    std::shared_ptr<std::optional<T>> value_;
};

// A task that returns nothing: on_done() takes no value.
template <>
class Task<void> : public detail::TaskBase<Task<void>> {
public:
    explicit Task(WorkerSignals* out) : detail::TaskBase<Task<void>>(out) {}

    template <typename Done>
    const Task& on_done(QObject* context, Done done) const
    {
        QObject::connect(signals_, &WorkerSignals::finished, context, [done = std::move(done)]() mutable { done(); });
        return *this;
    }
};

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

    // Runs `fn()` on the pool; its value comes back typed (see Task).
    template <typename F>
    auto run(F&& fn)
    {
        return run_reporting([fn = std::forward<F>(fn)](WorkerSignals*) mutable { return fn(); });
    }

    // Like run(), with the task's own signals object passed to `fn`, for reports
    // of its own (progress) posted before its outcome.
    template <typename F>
    auto run_reporting(F&& fn)
    {
        using R = std::invoke_result_t<F&, WorkerSignals*>;
        if constexpr (std::is_void_v<R>) {
            return Task<void>(submit_reporting(std::forward<F>(fn)));
        } else {
            auto value = std::make_shared<std::optional<R>>();
            WorkerSignals* worker = submit_reporting([fn = std::forward<F>(fn), value](WorkerSignals* out) mutable {
                value->emplace(fn(out));
            });
            return Task<R>(worker, std::move(value));
        }
    }

    // run() for an owner that is no QObject (the pieces of a recording): the task's
    // signals object lives on the calling thread, which must run an event loop.
    template <typename F>
    static auto run_unowned(F&& fn)
    {
        return TaskRunner().run(std::forward<F>(fn));
    }

private:
    QThreadPool* pool_;
};

}  // namespace ambrel
