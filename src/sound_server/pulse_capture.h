#pragma once

#include "utils/outcome.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <span>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

namespace ambrel {

// Records devices of the sound server (PulseAudio, or PipeWire through its
// PulseAudio service) on libpulse's own thread, each as 16 kHz mono floats: the
// server converts and resamples. One capture serves one recording.
class PulseCapture {
public:
    enum class Device { Microphone, ComputerSound };

    // A server that takes the connection but does not answer within this is none.
    static constexpr int OPEN_TIMEOUT_MS = 5000;

    struct Handlers {
        // On the capture thread: stream `index`'s next block, and when its last sample
        // was captured, in seconds of the steady clock.
        std::function<void(int index, std::span<const float> samples, double captured_at)> block;
        // On the capture thread, at most once: a device or the server went; the text
        // to show.
        std::function<void(const QString& reason)> failed;
    };

    PulseCapture();
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Connects to the server and finds each device (the default input; the default
    // output's monitor), in order; why not, in the window's words.
    Outcome<bool> open(const std::vector<Device>& devices);
    // Starts a record stream per device opened; stream i is devices[i].
    Outcome<bool> start(Handlers handlers);
    // Reads what the streams still hold, then stops them; no handler runs afterwards.
    void finish();
    // Ends everything; the capture may be opened again.
    void close();
    bool opened() const { return context_ != nullptr; }

    // What the window says when a device goes.
    static QString lost_text(Device device);

private:
    struct Stream {
        PulseCapture* owner;
        int index;
        Device device;
        QByteArray source_name;
        pa_stream* stream = nullptr;
    };

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::vector<Stream> streams_;
    Handlers handlers_;
    // Set before this side ends anything, so that its own ends are not reported.
    std::atomic_bool ending_{false};
    std::atomic_bool failure_told_{false};
    // Set on the capture thread when a server that took the connection stopped
    // answering within OPEN_TIMEOUT_MS; read under the loop's lock.
    bool timed_out_ = false;

    bool _wait_for_context();
    // Waits on the locked loop until `operation` is done or the server timed out.
    void _wait_for(pa_operation* operation);
    Outcome<bool> _find_devices(const std::vector<Device>& devices);
    void _read(Stream& stream);
    void _fail(const QString& reason);
    void _end_streams();

    static void _on_context_state(pa_context* context, void* self) noexcept;
    static void _on_stream_state(pa_stream* stream, void* entry) noexcept;
    static void _on_stream_read(pa_stream* stream, size_t bytes, void* entry) noexcept;
};

}  // namespace ambrel
