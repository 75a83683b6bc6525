/*
 * Hands audio blocks from the calling threads to one writer thread through a queue guarded by a
 * mutex. append() adds blocks until finish() or discard() sets the end state, and the first of
 * those two calls decides. The thread empties the queue, closes the file, deletes it if discarded,
 * and only then fulfils the future that finish() returns and done() polls.
 */
#include "audio/recording_writer.h"

#include "audio/wav_writer.h"

#include <QFile>
#include <chrono>
#include <utility>

namespace ambrel {

// The file is created before the thread starts, so when that throws there is no thread left to
// join.
RecordingWriter::RecordingWriter(const QString& path, FailureHandler on_failure)
    : path_(path), on_failure_(std::move(on_failure)), wav_(std::make_unique<WavWriter>(path))
{
    written_ = promise_.get_future().share();
    thread_ = std::thread([this] { _run(); });
}

RecordingWriter::~RecordingWriter()
{
    // Without an end state the thread would wait forever and join() would never return. After
    // discard() this changes nothing. The failure handler runs on that thread, so it must not
    // destroy the writer.
    finish();
    thread_.join();
}

void RecordingWriter::append(QByteArray pcm)
{
    if (pcm.isEmpty())
        return;
    {
        const std::lock_guard lock(mutex_);
        if (end_ != End::None)
            return;
        queue_.push_back(std::move(pcm));
    }
    wake_.notify_one();
}

std::shared_future<std::optional<QString>> RecordingWriter::finish()
{
    {
        const std::lock_guard lock(mutex_);
        if (end_ == End::None)
            end_ = End::Finish;
    }
    wake_.notify_one();
    return written_;
}

void RecordingWriter::discard()
{
    {
        const std::lock_guard lock(mutex_);
        if (end_ != End::None)
            return;
        end_ = End::Discard;
        queue_.clear();
    }
    wake_.notify_one();
}

bool RecordingWriter::done() const
{
    return written_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void RecordingWriter::_run()
{
    bool reported = false;
    for (;;) {
        QByteArray block;
        {
            std::unique_lock lock(mutex_);
            // An end state with blocks still queued does not stop the loop: it leaves only when
            // the queue is empty, which after this wait means the input has ended.
            wake_.wait(lock, [this] { return !queue_.empty() || end_ != End::None; });
            if (queue_.empty())
                break;
            // Taken out under the lock but written after its release, so append() never waits for
            // the disk.
            block = std::move(queue_.front());
            queue_.pop_front();
        }
        // Read-only: the GUI thread may still share this block, and a copy would only cost.
        wav_->write_bytes(std::as_const(block));
        if (wav_->failed() && !reported) {
            reported = true;
            if (on_failure_)
                on_failure_(wav_->error());
        }
    }
    const bool discarded = [this] {
        const std::lock_guard lock(mutex_);
        return end_ == End::Discard;
    }();
    const bool ok = wav_->close();
    if (discarded)
        QFile::remove(path_);
    std::optional<QString> error;
    if (!ok && !discarded)
        error = wav_->error();
    // Set last, so whoever sees the future ready finds the file closed, or already removed after a
    // discard. A discarded recording reports no error.
    promise_.set_value(error);
}

}  // namespace ambrel
