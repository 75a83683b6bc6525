#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ambrel {

class WavWriter;

// Appends one recording's PCM blocks to its WAV file on a thread of its own. The
// queue and the file belong to this writer alone, so a writer still busy with an
// old recording never touches the next one. After finish() it drains every queued
// block, fixes the header and closes; nothing is cut off.
class RecordingWriter {
public:
    // Called on the writer thread, once, when the disk first refuses a block, with
    // the system's error text.
    using FailureHandler = std::function<void(const QString& error)>;

    // Creates the WAV file and starts the thread; throws std::runtime_error with the
    // system's error text when the file cannot be created.
    explicit RecordingWriter(const QString& path, FailureHandler on_failure = {});
    // Waits for the thread; a writer never finished is finished first.
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    const QString& path() const { return path_; }

    // Queues a block of 16-bit PCM; ignored after finish() or discard().
    void append(QByteArray pcm);
    // Ends the input. The future is ready once every queued block is written and the
    // header fixed; it holds the write error's text when some audio did not reach
    // the file.
    std::shared_future<std::optional<QString>> finish();
    // Drops what is still queued, closes and deletes the file (errors ignored).
    void discard();
    // The thread has closed the file and ended its work.
    bool done() const;

private:
    QString path_;
    FailureHandler on_failure_;
    std::unique_ptr<WavWriter> wav_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QByteArray> queue_;
    enum class End { None, Finish, Discard } end_ = End::None;
    std::promise<std::optional<QString>> promise_;
    std::shared_future<std::optional<QString>> written_;
    std::thread thread_;

    void _run();
};

}  // namespace ambrel
