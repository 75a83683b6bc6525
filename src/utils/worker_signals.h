#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

namespace ambrel {

// Outcome of one background task. Lives on the submitting thread and emits
// there, so receivers connected right after submit() see every signal even when
// the task is already over; it deletes itself once its last signal is delivered.
class WorkerSignals : public QObject {
    Q_OBJECT
public:
    explicit WorkerSignals(QObject* parent = nullptr) : QObject(parent) {}

    // From any thread: runs `emission` on this object's thread, after every
    // emission posted before it.
    void post(std::function<void()> emission);

signals:
    void started();
    // The function's return value; an invalid QVariant when it returned nothing.
    void finished(const QVariant& value);
    // The text of the error the function threw.
    void failed(const QString& message);

protected:
    bool event(QEvent* event) override;
};

}  // namespace ambrel
