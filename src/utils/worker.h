#pragma once

#include <QRunnable>
#include <QVariant>
#include <functional>

namespace ambrel {

class WorkerSignals;

// Runs one bound function on a pool thread and reports through its WorkerSignals.
class Worker : public QRunnable {
public:
    explicit Worker(std::function<QVariant()> task);

    WorkerSignals* worker_signals() const { return signals_; }
    void run() override;

private:
    std::function<QVariant()> task_;
    WorkerSignals* signals_;
};

}  // namespace ambrel
