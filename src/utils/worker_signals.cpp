#include "utils/worker_signals.h"

#include "utils/tsan_annotations.h"

#include <QCoreApplication>
#include <QEvent>

namespace ambrel {
namespace {

class EmissionEvent : public QEvent {
public:
    explicit EmissionEvent(std::function<void()> emission)
        : QEvent(kind()), emission_(std::move(emission))
    {
    }

    static QEvent::Type kind()
    {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }

    void emit_now() const { emission_(); }

private:
    std::function<void()> emission_;
};

}  // namespace

// The event is built here, not inside Qt as a queued call's would be, so that the
// handover can be released after it is complete: ThreadSanitizer cannot see the
// ordering Qt's event queue gives.
void WorkerSignals::post(std::function<void()> emission)
{
    auto* event = new EmissionEvent(std::move(emission));
    tsan::release(event);
    QCoreApplication::postEvent(this, event);
}

bool WorkerSignals::event(QEvent* event)
{
    // Before the first read of the event; a no-op for events no post() released.
    tsan::acquire(event);
    tsan::acquire(&tsan::child_process_handover);
    if (event->type() != EmissionEvent::kind())
        return QObject::event(event);
    static_cast<const EmissionEvent*>(event)->emit_now();
    return true;
}

}  // namespace ambrel
