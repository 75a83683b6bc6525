/*
 * Runs a libpulse connection on a threaded main loop and turns record streams into timed blocks of
 * float samples. open() connects and finds the source names, start() makes the streams, finish()
 * drains and ends them but keeps the connection, and close() takes down the rest, so start() may
 * follow finish() without another open(). libpulse's callbacks run on the loop's thread with its
 * lock held, and the caller's side takes the same lock before it touches the streams. A wait gives
 * the lock up until a callback signals the loop.
 */
#include "sound_server/pulse_capture.h"

#include "audio/audio_input.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <QCoreApplication>
#include <chrono>
#include <utility>

namespace ambrel {
namespace {

constexpr int kRate = 16000;
// Blocks of about 20 ms: the live preview and the mixer want them small, the
// server's wake-ups want them not too small.
constexpr uint32_t kFragmentBytes = kRate / 50 * sizeof(float);

double steady_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Lives on _find_devices()'s stack while the two callbacks below fill it. They copy the names, as
// libpulse's structures last only for the callback.
struct ServerInfo {
    pa_threaded_mainloop* loop;
    QByteArray default_sink;
    QByteArray default_source;
    QByteArray monitor;
};

// A failed query passes a null info: the names stay empty, and the signal still wakes _wait_for().
void on_server_info(pa_context*, const pa_server_info* info, void* data) noexcept
{
    auto* result = static_cast<ServerInfo*>(data);
    if (info) {
        result->default_sink = info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
        result->default_source = info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
    }
    pa_threaded_mainloop_signal(result->loop, 0);
}

// Called with eol zero for the sink, then with eol non-zero at the end or on an error; only that
// last call signals.
void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* data) noexcept
{
    auto* result = static_cast<ServerInfo*>(data);
    if (!eol && info && info->monitor_source_name)
        result->monitor = info->monitor_source_name;
    if (eol)
        pa_threaded_mainloop_signal(result->loop, 0);
}

QString no_server_text()
{
    return QStringLiteral("No sound server is running (PulseAudio or PipeWire).");
}

QString silent_server_text()
{
    return QStringLiteral("The sound server does not answer.");
}

}  // namespace

PulseCapture::PulseCapture() = default;

PulseCapture::~PulseCapture()
{
    close();
}

QString PulseCapture::lost_text(Device device)
{
    return device == Device::Microphone ? AudioInput::microphone_lost_text()
                                        : QStringLiteral("The computer's sound was disconnected.");
}

Outcome<bool> PulseCapture::open(const std::vector<Device>& devices)
{
    close();
    ending_ = false;
    failure_told_ = false;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return Failure::error(no_server_text());
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name.isEmpty() ? "Ambrel" : name.constData());
    if (!context_) {
        close();
        return Failure::error(no_server_text());
    }
    pa_context_set_state_callback(context_, &PulseCapture::_on_context_state, this);
    // Never starts a server of its own: a missing one is the user's to start.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(loop_) < 0) {
        close();
        return Failure::error(no_server_text());
    }
    pa_threaded_mainloop_lock(loop_);
    timed_out_ = false;
    // One deadline covers the connection and the queries together. Its callback must signal as
    // well as set the flag, since the waits sleep until signalled.
    pa_time_event* deadline = pa_context_rttime_new(
        context_, pa_rtclock_now() + pa_usec_t(OPEN_TIMEOUT_MS) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) noexcept {
            auto* capture = static_cast<PulseCapture*>(self);
            capture->timed_out_ = true;
            pa_threaded_mainloop_signal(capture->loop_, 0);
        },
        this);
    const bool ready = _wait_for_context();
    Outcome<bool> found = ready ? _find_devices(devices) : Outcome<bool>(Failure::error(no_server_text()));
    // Checked after the search, as a cancelled query leaves its names empty and would otherwise be
    // told as a missing microphone or output.
    if (timed_out_)
        found = Failure::error(silent_server_text());
    if (deadline)
        pa_threaded_mainloop_get_api(loop_)->time_free(deadline);
    pa_threaded_mainloop_unlock(loop_);
    // Only after unlocking: close() stops the loop, which waits for its thread, and that thread
    // needs the lock to end.
    if (!found)
        close();
    return found;
}

// Looks at the state before each wait, so a change that came before the lock was taken is not
// missed.
bool PulseCapture::_wait_for_context()
{
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY)
            return true;
        if (!PA_CONTEXT_IS_GOOD(state) || timed_out_)
            return false;
        pa_threaded_mainloop_wait(loop_);
    }
}

// Takes over the caller's reference to `operation`; null, a request that could not be made,
// returns at once.
void PulseCapture::_wait_for(pa_operation* operation)
{
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && !timed_out_)
        pa_threaded_mainloop_wait(loop_);
    // Cancelling keeps the callback from running later, when the ServerInfo it writes to has left
    // the stack.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
}

Outcome<bool> PulseCapture::_find_devices(const std::vector<Device>& devices)
{
    ServerInfo info{loop_, {}, {}, {}};
    _wait_for(pa_context_get_server_info(context_, &on_server_info, &info));
    streams_.clear();
    streams_.reserve(devices.size());
    for (const Device device : devices) {
        QByteArray source;
        if (device == Device::Microphone) {
            if (info.default_source.isEmpty())
                return Failure::error(AudioInput::no_microphone_text());
            source = info.default_source;
        } else {
            if (!info.default_sink.isEmpty())
                _wait_for(pa_context_get_sink_info_by_name(context_, info.default_sink.constData(), &on_sink_info, &info));
            if (info.monitor.isEmpty())
                return Failure::error(QStringLiteral("The system has no sound output to record."));
            source = info.monitor;
        }
        // The index is the size before the push: 0 for the first device, 1 for the second. start()
        // gives libpulse pointers to these entries, so the vector must not change while streams
        // live.
        streams_.push_back({this, int(streams_.size()), device, source, nullptr});
    }
    return true;
}

Outcome<bool> PulseCapture::start(Handlers handlers)
{
    if (!context_ || streams_.empty())
        return Failure::error(no_server_text());
    // Replaced without the lock, so earlier streams must already be ended.
    handlers_ = std::move(handlers);
    ending_ = false;
    failure_told_ = false;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    // 16000 / 50 = 320 samples of 4 bytes make 1280 bytes. The fields set to -1 leave the choice
    // to the server.
    attr.fragsize = kFragmentBytes;
    // A vanished device ends its stream rather than moving it elsewhere unasked.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING
                                         | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);

    pa_threaded_mainloop_lock(loop_);
    Outcome<bool> started = true;
    // Streams become ready one after the other. The wait gives up the lock, so the first one's
    // blocks can reach the handler before start() returns; what the handler uses must be in place
    // beforehand.
    for (Stream& entry : streams_) {
        const char* name = entry.device == Device::Microphone ? "Microphone" : "Computer's sound";
        entry.stream = pa_stream_new(context_, name, &spec, nullptr);
        const QString refused = entry.device == Device::Microphone
                                    ? AudioInput::microphone_refused_text()
                                    : QStringLiteral("Unable to access the computer's sound.");
        if (!entry.stream) {
            started = Failure::error(refused);
            break;
        }
        pa_stream_set_state_callback(entry.stream, &PulseCapture::_on_stream_state, &entry);
        pa_stream_set_read_callback(entry.stream, &PulseCapture::_on_stream_read, &entry);
        if (pa_stream_connect_record(entry.stream, entry.source_name.constData(), &attr, flags) < 0) {
            started = Failure::error(refused);
            break;
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(entry.stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state)) {
                started = Failure::error(refused);
                break;
            }
            pa_threaded_mainloop_wait(loop_);
        }
        if (!started)
            break;
    }
    // One refused stream ends those already running too: a recording has all its devices or none.
    if (!started) {
        ending_ = true;
        _end_streams();
    }
    pa_threaded_mainloop_unlock(loop_);
    return started;
}

// The connection and the entries of streams_ stay, so opened() remains true. A second call finds
// null streams and reads nothing.
void PulseCapture::finish()
{
    if (!loop_)
        return;
    pa_threaded_mainloop_lock(loop_);
    ending_ = true;
    for (Stream& entry : streams_) {
        // Delivers the tail of under 20 ms that the read callback leaves waiting. The handler runs
        // on the calling thread here, while the lock keeps the loop's thread out.
        if (entry.stream && pa_stream_get_state(entry.stream) == PA_STREAM_READY)
            _read(entry);
    }
    _end_streams();
    pa_threaded_mainloop_unlock(loop_);
}

void PulseCapture::close()
{
    ending_ = true;
    if (loop_) {
        pa_threaded_mainloop_lock(loop_);
        _end_streams();
        if (context_) {
            // Cleared before disconnecting, which itself changes the state and would call back.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        // Waits for the loop's thread to end, so the lock must be free by now. With the thread
        // gone, streams_ and handlers_ can be cleared without it.
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
    streams_.clear();
    handlers_ = {};
}

// Needs the loop's lock. The entries keep their source names for the next start(); a stream that
// has already failed is released without a disconnect.
void PulseCapture::_end_streams()
{
    for (Stream& entry : streams_) {
        if (!entry.stream)
            continue;
        pa_stream_set_state_callback(entry.stream, nullptr, nullptr);
        pa_stream_set_read_callback(entry.stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(entry.stream)))
            pa_stream_disconnect(entry.stream);
        pa_stream_unref(entry.stream);
        entry.stream = nullptr;
    }
}

// Needs the loop's lock. Hands on one fragment after another until peek fails or finds no bytes,
// when there is nothing to drop.
void PulseCapture::_read(Stream& entry)
{
    std::vector<float> silence;
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(entry.stream, &data, &bytes) < 0 || bytes == 0)
            return;
        const size_t count = bytes / sizeof(float);
        // The oldest sample still held was captured the stream's latency ago.
        pa_usec_t latency = 0;
        int negative = 0;
        // Without timing data yet, the current time stands in. With 320 samples and a latency of
        // 30 ms at 10.000 s, the first sample is from 9.970 s and the last from 9.970 + 319 /
        // 16000, about 9.990 s.
        double first_at = steady_seconds();
        if (pa_stream_get_latency(entry.stream, &latency, &negative) == 0)
            first_at += (negative ? 1.0 : -1.0) * double(latency) / 1e6;
        const double last_at = first_at + double(count > 0 ? count - 1 : 0) / kRate;
        std::span<const float> samples;
        if (data) {
            samples = {static_cast<const float*>(data), count};
        } else {
            // A hole in the stream: its length is kept, as silence.
            silence.assign(count, 0.0f);
            samples = silence;
        }
        if (handlers_.block && count > 0)
            handlers_.block(entry.index, samples, last_at);
        // Holes are dropped too, or peek would return the same one again. The samples point into
        // libpulse's buffer, so the handler must not keep the span.
        pa_stream_drop(entry.stream);
    }
}

void PulseCapture::_fail(const QString& reason)
{
    // exchange() returns the old value, so the first failure passes and later ones stop here; one
    // that comes while ending_ is set does not use up the report.
    if (ending_ || failure_told_.exchange(true))
        return;
    if (handlers_.failed)
        handlers_.failed(reason);
}

void PulseCapture::_on_context_state(pa_context* context, void* self) noexcept
{
    auto* capture = static_cast<PulseCapture*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    // During open() no stream exists, and a failure there is told by its result instead of the
    // handler.
    if (!PA_CONTEXT_IS_GOOD(state) && !capture->streams_.empty() && capture->streams_.front().stream)
        capture->_fail(QStringLiteral("The sound server stopped."));
    pa_threaded_mainloop_signal(capture->loop_, 0);
}

void PulseCapture::_on_stream_state(pa_stream* stream, void* entry) noexcept
{
    auto* e = static_cast<Stream*>(entry);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        // The whole server going shows in the context too; that text is the truer one.
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(e->owner->context_)))
            e->owner->_fail(lost_text(e->device));
        else
            e->owner->_fail(QStringLiteral("The sound server stopped."));
    }
    // Signalled for good states as well, since start() sleeps until its stream is ready.
    pa_threaded_mainloop_signal(e->owner->loop_, 0);
}

void PulseCapture::_on_stream_read(pa_stream* stream, size_t, void* entry) noexcept
{
    // Some sources post a few samples at a time; a block of 20 ms costs the mixer and
    // the recorder one call instead of dozens.
    if (pa_stream_readable_size(stream) < kFragmentBytes)
        return;
    // Samples below the threshold stay in the stream and count towards the next call.
    auto* e = static_cast<Stream*>(entry);
    e->owner->_read(*e);
}

}  // namespace ambrel
