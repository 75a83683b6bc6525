#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace ambrel::test {

// Plays 16 kHz mono sounds into sinks of the sound server, every one starting at the
// same moment: the streams are filled while corked and uncorked together, with
// short and equal latencies, so that what they play lines up to a few ms.
class SinkPlayer {
public:
    struct Track {
        QByteArray sink;
        std::vector<float> samples;
    };

    SinkPlayer() = default;
    ~SinkPlayer();
    SinkPlayer(const SinkPlayer&) = delete;
    SinkPlayer& operator=(const SinkPlayer&) = delete;

    // Empty when every track plays; else why not.
    QString play(std::vector<Track> tracks);
    void stop();

private:
    struct Playing {
        SinkPlayer* owner;
        Track track;
        std::size_t next = 0;
        pa_stream* stream = nullptr;
    };

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::vector<Playing> playing_;

    static void _on_state(pa_context*, void* self) noexcept;
    static void _on_stream_state(pa_stream*, void* self) noexcept;
    static void _on_writable(pa_stream* stream, std::size_t bytes, void* entry) noexcept;
};

}  // namespace ambrel::test
