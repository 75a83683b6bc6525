#pragma once

#include "audio/audio_input.h"

#include <QByteArray>
#include <QIODevice>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <optional>

namespace ambrel::test {

// A capture stream the test fills. Like Qt's PulseAudio stream it reports nothing
// available while audio is there, and it hands out at most `read_limit` bytes a read.
class ScriptedStream : public QIODevice {
    Q_OBJECT
public:
    explicit ScriptedStream(QObject* parent) : QIODevice(parent) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 0; }

    void feed(const QByteArray& bytes, bool notify = true)
    {
        pending_ += bytes;
        if (notify)
            emit readyRead();
    }
    qsizetype pending() const { return pending_.size(); }
    qint64 largest_request() const { return largest_request_; }

    qint64 read_limit = 4096;

protected:
    qint64 readData(char* data, qint64 max_size) override
    {
        largest_request_ = std::max(largest_request_, max_size);
        const qint64 n = std::min({max_size, read_limit, qint64(pending_.size())});
        std::memcpy(data, pending_.constData(), size_t(n));
        pending_.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray pending_;
    qint64 largest_request_ = 0;
};

// The default input as a test scripts it: its format (none: no device), whether it
// gives a stream, and a device that fails on request.
class ScriptedInput : public AudioInput {
    Q_OBJECT
public:
    std::optional<QAudioFormat> format;
    bool gives_stream = true;
    int starts = 0;
    int stops = 0;
    qsizetype pending_at_stop = -1;
    QPointer<ScriptedStream> stream;
    // What the input still holds when the recording ends (a mixer's last block),
    // readable only after end_capture().
    QByteArray held_back;

    Outcome<QAudioFormat> select_default() override
    {
        if (!format)
            return Failure::error(no_microphone_text());
        return *format;
    }
    Outcome<QIODevice*> start() override
    {
        ++starts;
        if (!gives_stream)
            return Failure::error(microphone_refused_text());
        stream = new ScriptedStream(this);
        return static_cast<QIODevice*>(stream);
    }
    void end_capture() override
    {
        if (stream)
            stream->feed(held_back, false);
    }
    void stop() override
    {
        if (!stream)
            return;
        ++stops;
        pending_at_stop = stream->pending();
        stream->deleteLater();
        stream = nullptr;
    }
    void unplug(const QString& reason = microphone_lost_text()) { emit lost(reason); }
};

}  // namespace ambrel::test
