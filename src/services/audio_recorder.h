#pragma once

#include "records/recording_state.h"
#include "records/settings_state.h"
#include "services/stopped_recording.h"
#include "utils/outcome.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QTimer;

namespace ambrel {

class AudioInput;
class DeviceAudioConverter;
class RecordingWriter;

// Records a source (the default microphone, the computer's sound, or both) into
// "ambrel-recording-{ms}.wav" (16 kHz mono 16-bit) in the temporary folder and hands
// the same PCM out as chunks every 80 ms. Lives on the GUI thread; each recording's
// file is written on a thread of its own.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    // The input that records a source; null when this system cannot record it.
    using InputFactory = std::function<std::unique_ptr<AudioInput>(AudioSource)>;

    // Records the default microphone through Qt Multimedia, and no other source.
    explicit AudioRecorder(QString temp_dir, QObject* parent = nullptr);
    // Records each source from the input `make_input` gives, made when first needed.
    AudioRecorder(QString temp_dir, InputFactory make_input, QObject* parent = nullptr);
    // Records every source from `input` (tests script one).
    AudioRecorder(QString temp_dir, std::unique_ptr<AudioInput> input, QObject* parent = nullptr);
    // A running recording is stopped and kept; waits until every file is written.
    ~AudioRecorder() override;

    RecordingState state() const { return state_; }

    // The new recording's path; while one runs, its path (nothing else happens).
    Outcome<QString> start_recording(AudioSource source = AudioSource::Microphone);
    // Reads what the device still holds, stops it and hands the recording over;
    // "Recorder is not running" when idle.
    Outcome<StoppedRecording> stop_recording();
    // Stops the running recording and deletes its file; nothing when idle.
    void discard_recording();
    // Whether this file is being written: the running recording's, or a stopped
    // one's still draining.
    bool writes(const QString& file_path) const;

signals:
    void state_changed(const ambrel::RecordingState& state);
    // 16 kHz mono 16-bit PCM, in capture order, on the GUI thread.
    void chunk_ready(const QByteArray& chunk);
    // The recording stopped by itself (a device gone, disk full); already idle,
    // `recording` is what was captured, `reason` the text to show.
    void recording_interrupted(const ambrel::StoppedRecording& recording, const QString& reason);

private:
    QString temp_dir_;
    InputFactory make_input_;
    std::vector<std::unique_ptr<AudioInput>> owned_inputs_;
    // Per source, once made; null until then.
    std::array<AudioInput*, 3> inputs_{};
    // The running or last recording's.
    AudioInput* input_ = nullptr;
    RecordingState state_;
    QPointer<QIODevice> stream_;
    std::unique_ptr<DeviceAudioConverter> converter_;
    std::unique_ptr<RecordingWriter> writer_;
    // Writers of stopped recordings still draining their queues.
    std::vector<std::unique_ptr<RecordingWriter>> finishing_;
    quint64 recording_id_ = 0;
    bool stopping_ = false;
    QQueue<QByteArray> chunks_;
    QTimer* poller_;

    AudioInput* _input_for(AudioSource source);
    void _watch(AudioInput* input);
    void _read_available();
    void _deliver(const QByteArray& pcm);
    void _emit_chunks();
    void _release_finished_writers();
    // Stops the device and the running recording's input, keeping everything captured.
    // Returns the writer, finished or not.
    std::unique_ptr<RecordingWriter> _shutdown_stream();
    StoppedRecording _stop();
    void _interrupt(const QString& reason);
    void _on_write_failed(quint64 recording_id, const QString& error);
    void _set_state(RecordingState state);
};

}  // namespace ambrel
