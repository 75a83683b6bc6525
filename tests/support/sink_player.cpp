/*
 * Plays several sample tracks at once, each through its own PulseAudio stream into its named sink,
 * on a threaded main loop. play() connects the context, opens the streams paused and releases them
 * together once they are all ready; from then on the loop's thread pulls samples through
 * _on_writable. The state callbacks only wake play(), which waits under the loop's lock. stop()
 * undoes everything and may be called at any time from outside the loop's thread, even with
 * nothing playing.
 */
#include "support/sink_player.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace ambrel::test {

SinkPlayer::~SinkPlayer()
{
    stop();
}

QString SinkPlayer::play(std::vector<Track> tracks)
{
    stop();
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "sink player");
    pa_context_set_state_callback(context_, &SinkPlayer::_on_state, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(loop_) < 0)
        return QStringLiteral("no sound server");
    pa_threaded_mainloop_lock(loop_);
    QString failed;
    while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            failed = QStringLiteral("the server refused the connection");
            break;
        }
        // Waiting releases the lock while asleep, so the loop's thread can advance the state and
        // signal; the state is tested again after each wake.
        pa_threaded_mainloop_wait(loop_);
    }
    // The write callback keeps a pointer to its entry, so the vector must not reallocate while
    // streams are being added.
    playing_.reserve(tracks.size());
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 16000, 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // A target of 20 ms: 16000 / 50 = 320 samples, 1280 bytes. Fields set to uint32_t(-1) are left
    // to the server.
    attr.tlength = 16000 / 50 * sizeof(float);
    // No prebuffering, so playback starts on uncorking without waiting for the buffer to fill.
    attr.prebuf = 0;
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    for (Track& track : tracks) {
        if (!failed.isEmpty())
            break;
        playing_.push_back({this, std::move(track), 0, nullptr});
        Playing& entry = playing_.back();
        entry.stream = pa_stream_new(context_, "track", &spec, nullptr);
        pa_stream_set_state_callback(entry.stream, &SinkPlayer::_on_stream_state, this);
        pa_stream_set_write_callback(entry.stream, &SinkPlayer::_on_writable, &entry);
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(entry.stream, entry.track.sink.constData(), &attr, flags, nullptr, nullptr) < 0) {
            failed = QStringLiteral("no playback into ") + QString::fromUtf8(entry.track.sink);
            break;
        }
        while (pa_stream_get_state(entry.stream) != PA_STREAM_READY) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(entry.stream))) {
                failed = QStringLiteral("no playback into ") + QString::fromUtf8(entry.track.sink);
                break;
            }
            pa_threaded_mainloop_wait(loop_);
        }
    }
    if (failed.isEmpty()) {
        // Back to back, in one turn of the loop: the server starts them together.
        for (Playing& entry : playing_)
            pa_operation_unref(pa_stream_cork(entry.stream, 0, nullptr, nullptr));
    }
    pa_threaded_mainloop_unlock(loop_);
    // stop() takes the lock itself and joins the loop's thread, so it runs after the unlock.
    if (!failed.isEmpty())
        stop();
    return failed;
}

void SinkPlayer::stop()
{
    if (!loop_)
        return;
    pa_threaded_mainloop_lock(loop_);
    for (Playing& entry : playing_) {
        if (!entry.stream)
            continue;
        // Callbacks are detached first, so none can run on an entry that playing_.clear() is about
        // to destroy.
        pa_stream_set_write_callback(entry.stream, nullptr, nullptr);
        pa_stream_set_state_callback(entry.stream, nullptr, nullptr);
        pa_stream_disconnect(entry.stream);
        pa_stream_unref(entry.stream);
    }
    playing_.clear();
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    // The loop's thread needs the lock to finish, so stopping it while holding the lock would
    // deadlock.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

void SinkPlayer::_on_state(pa_context*, void* self) noexcept
{
    pa_threaded_mainloop_signal(static_cast<SinkPlayer*>(self)->loop_, 0);
}

void SinkPlayer::_on_stream_state(pa_stream*, void* self) noexcept
{
    pa_threaded_mainloop_signal(static_cast<SinkPlayer*>(self)->loop_, 0);
}

void SinkPlayer::_on_writable(pa_stream* stream, std::size_t bytes, void* entry) noexcept
{
    auto* e = static_cast<Playing*>(entry);
    // After the track, silence: the sink's clock keeps running the same way.
    std::vector<float> block(bytes / sizeof(float), 0.0f);
    // With 1000 samples, next at 960 and a block of 320, 40 are copied and 280 stay zero;
    // afterwards left is 0 and whole blocks are silent.
    const std::size_t left = e->track.samples.size() - std::min(e->next, e->track.samples.size());
    const std::size_t n = std::min(left, block.size());
    std::copy_n(e->track.samples.begin() + std::ptrdiff_t(e->next), n, block.begin());
    e->next += n;
    pa_stream_write(stream, block.data(), block.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

}  // namespace ambrel::test
