#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ambrel {

// A file that says an attempt is under way: written before it, removed once it ended
// in any way. Still there at the next start, it says the process died in the attempt,
// so that a start does not die in it again.
class AttemptMark {
public:
    explicit AttemptMark(QString path) : path_(std::move(path)) {}

    // Marks an attempt at `what`; false when the mark cannot be written.
    bool begin(const QByteArray& what) const;
    void end() const;
    // What the attempt a process died in was at; absent when none was left.
    std::optional<QByteArray> left_over() const;

private:
    QString path_;
};

}  // namespace ambrel
