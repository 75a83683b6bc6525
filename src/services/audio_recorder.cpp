#include "services/audio_recorder.h"

#include "audio/audio_input.h"
#include "audio/device_audio_converter.h"
#include "audio/qt_audio_input.h"
#include "audio/recording_writer.h"
#include "services/unfinished_recordings.h"
#include "utils/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace ambrel {

namespace {

constexpr int kPollIntervalMs = 80;
constexpr qint64 kReadBytes = 4096;


// Named after its start; a later millisecond when that name is taken, so a writer
// still finishing an earlier recording never shares its file.
QString new_recording_path(const QString& dir)
{
    qint64 ms = QDateTime::currentMSecsSinceEpoch();
    for (;; ++ms) {
        const QString path = QDir(dir).filePath(UnfinishedRecordings::file_name(ms));
        if (!QFile::exists(path))
            return path;
    }
}

}  // namespace

AudioRecorder::AudioRecorder(QString temp_dir, QObject* parent)
    : AudioRecorder(
          std::move(temp_dir),
          [](AudioSource source) -> std::unique_ptr<AudioInput> {
              if (source != AudioSource::Microphone)
                  return nullptr;
              return std::make_unique<QtAudioInput>();
          },
          parent)
{
}

AudioRecorder::AudioRecorder(QString temp_dir, std::unique_ptr<AudioInput> input, QObject* parent)
    : AudioRecorder(std::move(temp_dir), InputFactory(), parent)
{
    input_ = input.get();
    inputs_.fill(input_);
    _watch(input_);
    owned_inputs_.push_back(std::move(input));
}

AudioRecorder::AudioRecorder(QString temp_dir, InputFactory make_input, QObject* parent)
    : QObject(parent), temp_dir_(std::move(temp_dir)), make_input_(std::move(make_input)), poller_(new QTimer(this))
{
    poller_->setInterval(kPollIntervalMs);
    connect(poller_, &QTimer::timeout, this, [this] {
        _emit_chunks();
        _release_finished_writers();
    });
    poller_->start();
}

AudioRecorder::~AudioRecorder()
{
    // Stopping the device may run a nested event loop; nothing of this half-destroyed
    // recorder may be called from it.
    poller_->stop();
    for (const std::unique_ptr<AudioInput>& input : owned_inputs_)
        disconnect(input.get(), nullptr, this, nullptr);
    const bool recording = state_.kind == RecordingKind::Recording;
    state_ = {};
    if (recording) {
        std::unique_ptr<RecordingWriter> writer = _shutdown_stream();
        if (writer) {
            writer->finish();
            finishing_.push_back(std::move(writer));
        }
    }
    // Each writer's destructor waits until its file is complete.
    finishing_.clear();
    input_ = nullptr;
    owned_inputs_.clear();
}

Outcome<QString> AudioRecorder::start_recording(AudioSource source)
{
    if (state_.kind == RecordingKind::Recording && state_.file_path)
        return *state_.file_path;

    AudioInput* input = _input_for(source);
    if (!input)
        return Failure::error(QStringLiteral("This system cannot record the computer's sound."));
    const Outcome<QAudioFormat> format = input->select_default();
    if (!format)
        return Failure::error(format.error());

    const QString path = new_recording_path(temp_dir_);
    const quint64 id = ++recording_id_;
    std::unique_ptr<RecordingWriter> writer;
    try {
        // The failure arrives on the writer's thread; the recorder acts on it on its own.
        writer = std::make_unique<RecordingWriter>(path, [this, id](const QString& error) {
            QMetaObject::invokeMethod(this, [this, id, error] { _on_write_failed(id, error); }, Qt::QueuedConnection);
        });
    } catch (const std::runtime_error& e) {
        return Failure::error(QString::fromLocal8Bit(e.what()));
    }
    chunks_.clear();

    const Outcome<QIODevice*> started = input->start();
    if (!started) {
        // Nothing of this attempt is left behind: the empty file goes with its writer.
        writer->discard();
        return Failure::error(started.error());
    }
    QIODevice* stream = *started;
    input_ = input;
    writer_ = std::move(writer);
    converter_ = std::make_unique<DeviceAudioConverter>(*format);
    stream_ = stream;
    connect(stream, &QIODevice::readyRead, this, &AudioRecorder::_read_available);

    RecordingState state;
    state.kind = RecordingKind::Recording;
    state.started_at = now_seconds();
    state.file_path = path;
    _set_state(std::move(state));
    return path;
}

Outcome<StoppedRecording> AudioRecorder::stop_recording()
{
    if (state_.kind != RecordingKind::Recording || !state_.file_path)
        return Failure::error(QStringLiteral("Recorder is not running"));
    return _stop();
}

void AudioRecorder::discard_recording()
{
    if (state_.kind != RecordingKind::Recording)
        return;
    std::unique_ptr<RecordingWriter> writer = _shutdown_stream();
    if (writer) {
        writer->discard();
        finishing_.push_back(std::move(writer));
    }
    _set_state({});
}

AudioInput* AudioRecorder::_input_for(AudioSource source)
{
    AudioInput*& input = inputs_.at(static_cast<size_t>(source));
    if (!input && make_input_) {
        std::unique_ptr<AudioInput> made = make_input_(source);
        if (!made)
            return nullptr;
        input = made.get();
        _watch(input);
        owned_inputs_.push_back(std::move(made));
    }
    return input;
}

void AudioRecorder::_watch(AudioInput* input)
{
    connect(input, &AudioInput::lost, this, [this, input](const QString& reason) {
        // Acted on once the current call is over, never in the middle of a read, and
        // only for the recording that was running when the device went.
        QMetaObject::invokeMethod(
            this,
            [this, input, reason, id = recording_id_] {
                if (id == recording_id_ && input == input_)
                    _interrupt(reason);
            },
            Qt::QueuedConnection);
    });
}

bool AudioRecorder::writes(const QString& file_path) const
{
    if (writer_ && writer_->path() == file_path)
        return true;
    return std::any_of(finishing_.begin(), finishing_.end(),
                       [&](const std::unique_ptr<RecordingWriter>& writer) { return writer->path() == file_path; });
}

void AudioRecorder::_read_available()
{
    // Read until a read gives nothing: some backends report 0 bytes available while
    // audio flows.
    while (stream_ && converter_) {
        const QByteArray block = stream_->read(kReadBytes);
        if (block.isEmpty() || !converter_)
            return;
        _deliver(converter_->convert(block));
    }
}

void AudioRecorder::_deliver(const QByteArray& pcm)
{
    if (pcm.isEmpty() || !writer_)
        return;
    writer_->append(pcm);
    chunks_.enqueue(pcm);
}

void AudioRecorder::_emit_chunks()
{
    while (!chunks_.isEmpty())
        emit chunk_ready(chunks_.dequeue());
}

void AudioRecorder::_release_finished_writers()
{
    std::erase_if(finishing_, [](const std::unique_ptr<RecordingWriter>& writer) { return writer->done(); });
}

std::unique_ptr<RecordingWriter> AudioRecorder::_shutdown_stream()
{
    // Stopping a Qt audio source may run a nested event loop; an interruption
    // arriving there must not stop this recording a second time.
    const QScopedValueRollback stopping(stopping_, true);
    if (stream_ && input_)
        input_->end_capture();
    if (stream_) {
        // What the device already holds belongs to the recording.
        _read_available();
        disconnect(stream_, nullptr, this, nullptr);
    }
    stream_ = nullptr;
    if (input_)
        input_->stop();
    if (converter_) {
        _deliver(converter_->finish());
        converter_.reset();
    }
    return std::move(writer_);
}

StoppedRecording AudioRecorder::_stop()
{
    const double started_at = state_.started_at.value_or(now_seconds());
    StoppedRecording stopped;
    stopped.file_path = state_.file_path.value_or(QString());
    std::unique_ptr<RecordingWriter> writer = _shutdown_stream();
    stopped.duration_ms = static_cast<qint64>(std::max(0.0, (now_seconds() - started_at) * 1000.0));
    if (writer) {
        stopped.written = writer->finish();
        finishing_.push_back(std::move(writer));
    }
    _set_state({});
    return stopped;
}

void AudioRecorder::_interrupt(const QString& reason)
{
    if (state_.kind != RecordingKind::Recording || stopping_)
        return;
    const StoppedRecording stopped = _stop();
    emit recording_interrupted(stopped, reason);
}

void AudioRecorder::_on_write_failed(quint64 recording_id, const QString& error)
{
    if (recording_id == recording_id_)
        _interrupt(QStringLiteral("Recording stopped: %1").arg(error));
}

void AudioRecorder::_set_state(RecordingState state)
{
    state_ = std::move(state);
    emit state_changed(state_);
}

}  // namespace ambrel
