#include "services/whisper_engine.h"

#include "native/whisper_context.h"
#include "native/whisper_cpp_runtime.h"
#include "native/whisper_runtime_error.h"
#include "services/whisper_model_manager.h"
#include "utils/log_categories.h"
#include "audio/mono_16k_stream.h"

#include <algorithm>
#include <exception>

namespace ambrel {
namespace {

QString error_text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

WhisperRuntimeStatus error_status(const QString& message)
{
    return {WhisperRuntimeKind::Error, message};
}

}  // namespace

WhisperEngine::WhisperEngine(WhisperModelManager* model_manager, QObject* parent,
                             std::optional<QStringList> search_dirs)
    : QObject(parent),
      model_manager_(model_manager),
      runtime_(std::make_unique<WhisperCppRuntime>(std::move(search_dirs)))
{
}

WhisperEngine::~WhisperEngine()
{
    QMutexLocker locker(&lock_);
    context_.reset();
}

WhisperRuntimeStatus WhisperEngine::status() const
{
    std::lock_guard guard(status_lock_);
    return status_;
}

std::optional<QString> WhisperEngine::model_path() const
{
    std::lock_guard guard(status_lock_);
    return model_path_;
}

void WhisperEngine::_set_status(WhisperRuntimeStatus status)
{
    {
        std::lock_guard guard(status_lock_);
        status_ = status;
    }
    emit status_changed(status);
}

bool WhisperEngine::ensure_ready(const WhisperLoadOptions& options)
{
    QMutexLocker locker(&lock_);
    const std::optional<QString> path = model_manager_->ensure_model(options.preferred_model);
    if (!path) {
        _set_status(error_status(QStringLiteral("Model unavailable")));
        return false;
    }
    if (context_ && model_path() == path) {
        _set_status({WhisperRuntimeKind::Ready, std::nullopt});
        return true;
    }
    _set_status({WhisperRuntimeKind::Initializing, std::nullopt});

    auto forget_context = [this] {
        context_.reset();
        std::lock_guard guard(status_lock_);
        model_path_.reset();
    };
    try {
        qCDebug(lcWhisperEngine).noquote() << "Loading whisper.cpp context" << QStringLiteral("model=%1").arg(*path);
        if (context_) {
            context_->close();
            forget_context();
        }
        context_ = runtime_->create_context(*path);
        {
            std::lock_guard guard(status_lock_);
            model_path_ = path;
        }
        _set_status({WhisperRuntimeKind::Ready, std::nullopt});
        return true;
    } catch (const WhisperRuntimeError& error) {
        qCCritical(lcWhisperEngine, "Failed to initialise whisper.cpp context: %s", error.what());
        forget_context();
        _set_status(error_status(error.message()));
    } catch (const std::exception& error) {
        qCCritical(lcWhisperEngine).noquote() << "Failed to initialise whisper.cpp context\n" + error_text(error);
        forget_context();
        _set_status(error_status(error_text(error)));
    }
    return false;
}

void WhisperEngine::release()
{
    QMutexLocker locker(&lock_);
    if (context_)
        context_->close();
    context_.reset();
    {
        std::lock_guard guard(status_lock_);
        model_path_.reset();
    }
    _set_status({WhisperRuntimeKind::Idle, std::nullopt});
}

bool WhisperEngine::_prepared(const WhisperLoadOptions& options)
{
    // Called with lock_ held; the status already tells why when it fails.
    return ensure_ready(options) && context_;
}

std::optional<TranscriptionResult> WhisperEngine::transcribe_file(const QString& audio_path,
                                                                  const WhisperLoadOptions& options,
                                                                  const ProgressObserver& on_progress,
                                                                  const SegmentObserver& on_segment,
                                                                  const AbortCheck& abort_check)
{
    if (abort_check && abort_check())
        return std::nullopt;
    QMutexLocker locker(&lock_);
    if (!_prepared(options))
        return std::nullopt;

    std::vector<float> samples;
    try {
        samples = load_mono_16k(audio_path);
    } catch (const std::exception& error) {
        qCCritical(lcWhisperEngine).noquote() << "Failed to load audio file for transcription\n" + error_text(error);
        _set_status(error_status(error_text(error)));
        return std::nullopt;
    }
    return _run(PcmView::of(samples), options, on_progress, on_segment, abort_check);
}

std::optional<TranscriptionResult> WhisperEngine::transcribe_pcm(const PcmView& pcm,
                                                                 const WhisperLoadOptions& options,
                                                                 const ProgressObserver& on_progress,
                                                                 const SegmentObserver& on_segment,
                                                                 const AbortCheck& abort_check)
{
    if (abort_check && abort_check())
        return std::nullopt;
    QMutexLocker locker(&lock_);
    if (!_prepared(options))
        return std::nullopt;
    if (pcm.count == 0)
        return std::nullopt;

    if (pcm.is_contiguous_float32())
        return _run(pcm, options, on_progress, on_segment, abort_check);

    // One contiguous float copy of whatever the caller holds.
    std::vector<float> samples(pcm.count);
    const auto* base = static_cast<const char*>(pcm.data);
    for (std::size_t i = 0; i < pcm.count; ++i) {
        const char* at = base + static_cast<std::ptrdiff_t>(i) * pcm.stride_bytes;
        samples[i] = pcm.type == PcmSampleType::Float64 ? static_cast<float>(*reinterpret_cast<const double*>(at))
                                                        : *reinterpret_cast<const float*>(at);
    }
    return _run(PcmView::of(samples), options, on_progress, on_segment, abort_check);
}

std::optional<TranscriptionResult> WhisperEngine::_run(const PcmView& pcm, const WhisperLoadOptions& options,
                                                       const ProgressObserver& on_progress,
                                                       const SegmentObserver& on_segment,
                                                       const AbortCheck& abort_check)
{
    // Called with lock_ held, right after ensure_ready succeeded.
    if (abort_check && abort_check())
        return std::nullopt;

    std::function<void(int)> progress;
    if (on_progress) {
        progress = [&on_progress](int percent) {
            const double fraction = std::clamp(percent, 0, 100) / 100.0;
            try {
                on_progress(fraction);
            } catch (const std::exception& error) {
                qCCritical(lcWhisperEngine).noquote() << "Progress callback raised an error\n" + error_text(error);
            } catch (...) {
                qCCritical(lcWhisperEngine).noquote() << "Progress callback raised an error";
            }
        };
    }

    try {
        qCDebug(lcWhisperEngine).noquote() << "Starting transcription" << QStringLiteral("model=%1").arg(model_path().value_or(QString()));
        context_->transcribe(pcm, options.threads, options.translate, options.language, options.prompt,
                             progress, abort_check);

        TranscriptionResult result;
        QStringList texts;
        for (const WhisperSegment& segment : context_->collect_segments()) {
            ResultSegment item{segment.index, segment.text.trimmed(), segment.start_ticks * 10,
                               segment.end_ticks * 10, std::nullopt};
            result.duration_ms = std::max(result.duration_ms, item.end);
            texts << item.text;
            result.segments << item;
            if (on_segment)
                on_segment(item);
        }
        result.text = texts.join(QLatin1Char(' ')).trimmed();
        return result;
    } catch (const WhisperRuntimeError& error) {
        qCCritical(lcWhisperEngine, "Whisper runtime error: %s", error.what());
        _set_status(error_status(error.message()));
    } catch (const std::exception& error) {
        qCCritical(lcWhisperEngine).noquote() << "Unhandled error during transcription\n" + error_text(error);
        _set_status(error_status(error_text(error)));
    }
    return std::nullopt;
}

}  // namespace ambrel
