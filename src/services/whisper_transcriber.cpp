#include "services/whisper_transcriber.h"

#include "audio/sound_file.h"
#include "services/audio_file_preparer.h"
#include "services/prepared_audio.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QStorageInfo>
#include <QUuid>
#include <chrono>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace ambrel {

struct WhisperTranscriber::Job {
    QString file_path;
    EntrySource source;
    std::optional<qint64> duration_ms;  // the recorder's measured length
    std::optional<QString> original_name;
    const WhisperEngine::ProgressObserver& on_progress;
    const WhisperEngine::SegmentObserver& on_segment;
    const WhisperEngine::AbortCheck& abort_check;

    bool is_import() const { return source == EntrySource::Import; }
};

namespace {

double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The last extension with its dot, when that dot is neither first nor last.
qsizetype suffix_dot(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < name.size() - 1 ? dot : -1;
}

// The longest file name that common file systems take, counted in UTF-8 bytes
// (NAME_MAX on Linux; at least as many characters elsewhere).
constexpr qsizetype kMaxNameBytes = 255;

QString path_text(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// `stem` cut at a character boundary so that it and `tail` fit in one file name;
// unchanged when they fit already or when `tail` alone leaves no room.
QString fitted_stem(const QString& stem, const QString& tail)
{
    const qsizetype budget = kMaxNameBytes - tail.toUtf8().size();
    if (stem.toUtf8().size() <= budget || budget < 1) {
        return stem;
    }
    QString cut;
    qsizetype bytes = 0;
    for (const char32_t c : stem.toUcs4()) {
        const qsizetype width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + width > budget) {
            break;
        }
        bytes += width;
        cut += QString::fromUcs4(&c, 1);
    }
    return cut;
}

void make_directory(const QString& dir)
{
    std::error_code error;
    // UTF-16 keeps non-ASCII folder names intact where narrow strings are the ANSI code page.
    std::filesystem::create_directories(std::filesystem::path(dir.toStdU16String()), error);
    if (error) {
        throw std::runtime_error(error.message());
    }
}

// The target name was taken by someone else before anything was written to it.
struct NameTakenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A link counts as taken even when it leads nowhere: writing to its name would
// create a file wherever the link points, outside the recordings folder.
bool name_taken(const QString& path)
{
    const QFileInfo file(path);
    return file.exists() || file.isSymLink();
}

// Copies content only (no times, no permissions) into a file that must not exist yet.
void copy_content(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(in.errorString().toStdString());
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (name_taken(target)) {
            throw NameTakenError(out.errorString().toStdString());
        }
        throw std::runtime_error(out.errorString().toStdString());
    }
    auto remove_partial = qScopeGuard([&] {
        out.close();
        QFile::remove(target);
    });
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(block.data(), block.size());
        if (got < 0) {
            throw std::runtime_error(in.errorString().toStdString());
        }
        if (got == 0) {
            break;
        }
        if (out.write(block.constData(), got) != got) {
            throw std::runtime_error(out.errorString().toStdString());
        }
    }
    if (!out.flush()) {
        throw std::runtime_error(out.errorString().toStdString());
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        throw std::runtime_error(out.errorString().toStdString());
    }
    remove_partial.dismiss();
}

void move_file(const QString& source, const QString& target)
{
    // Across file systems the copy is our own: it never opens an existing name and
    // checks every write up to the close, so a full disk leaves no partial file and
    // the recording where it was.
    // A different mount point is enough: rename fails across bind mounts of one device too.
    const QStorageInfo from(source);
    const QStorageInfo to(QFileInfo(target).absolutePath());
    if (from.rootPath() != to.rootPath() || from.device() != to.device()) {
        copy_content(source, target);
        QFile::remove(source);  // a copy left behind is removed after the job
        return;
    }
    if (name_taken(target)) {
        throw NameTakenError("Destination file exists");
    }
    QFile file(source);
    // On one file system QFile::rename is a rename that never replaces an existing file.
    if (!file.rename(target)) {
        throw std::runtime_error(file.errorString().toStdString());
    }
}

QString error_text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

}  // namespace

namespace detail {

QString clean_file_name(const QString& name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    // Decomposed names (as some file systems hand them out) keep their accented
    // letters instead of losing the separate marks to '_'.
    for (const char32_t c : name.normalized(QString::NormalizationForm_C).toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U'-' || c == U'.' || c == U'_') {
            cleaned += QString::fromUcs4(&c, 1);
        } else {
            cleaned += QLatin1Char('_');
        }
    }
    // "." and ".." name folders, not files.
    if (cleaned.isEmpty() || cleaned.count(QLatin1Char('.')) == cleaned.size()) {
        cleaned.fill(QLatin1Char('_'), qMax<qsizetype>(cleaned.size(), 1));
    }
    return cleaned;
}

QString with_wav_suffix(const QString& name)
{
    const qsizetype dot = suffix_dot(name);
    return (dot < 0 ? name : name.left(dot)) + QStringLiteral(".wav");
}

QString kept_audio_target(const QString& dir, const QString& name, qint64 now_seconds,
                          const std::function<bool(const QString&)>& exists)
{
    const QDir folder(dir);
    qsizetype dot = suffix_dot(name);
    // An "extension" that leaves no room for a stem and a stamp is shortened with the rest.
    if (dot >= 0 && name.mid(dot).toUtf8().size() > kMaxNameBytes / 2) {
        dot = -1;
    }
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    // A name too long for the file system is shortened in its stem, so that the
    // added "-{seconds}" or a converted import's ".wav" never costs the kept copy.
    const auto candidate = [&](const QString& tail) { return folder.filePath(fitted_stem(stem, tail) + tail); };
    const QString plain = candidate(suffix);
    if (!exists(plain)) {
        return plain;
    }
    const QString stamp = QStringLiteral("-%1").arg(now_seconds);
    QString target = candidate(stamp + suffix);
    for (int n = 2; exists(target); ++n) {
        target = candidate(QStringLiteral("%1-%2%3").arg(stamp).arg(n).arg(suffix));
    }
    return target;
}

}  // namespace detail

WhisperTranscriber::WhisperTranscriber(WhisperEngine* engine, SettingsStore* settings_store,
                                       TranscriptStore* transcript_store, QString recordings_dir,
                                       QString temp_dir, QObject* parent)
    : QObject(parent),
      engine_(engine),
      settings_store_(settings_store),
      transcript_store_(transcript_store),
      recordings_dir_(std::move(recordings_dir)),
      temp_dir_(std::move(temp_dir))
{
}

WhisperLoadOptions WhisperTranscriber::_options() const
{
    const SettingsState settings = settings_store_->snapshot();
    return {settings.whisper_threads, settings.preferred_model_name, settings.translate_to_english,
            settings.language, settings.warmup_prompt};
}

Outcome<CreatedEntry> WhisperTranscriber::transcribe_recording(const QString& file_path, qint64 duration_ms,
                                                               EntrySource source,
                                                               const WhisperEngine::ProgressObserver& on_progress,
                                                               const WhisperEngine::SegmentObserver& on_segment,
                                                               const WhisperEngine::AbortCheck& abort_check)
{
    const Job job{file_path, source, duration_ms, std::nullopt, on_progress, on_segment, abort_check};
    return _run(job, PreparedAudio{file_path, duration_ms, {}});
}

Outcome<CreatedEntry> WhisperTranscriber::transcribe_import(const QString& file_path,
                                                            const std::optional<QString>& original_name,
                                                            const WhisperEngine::ProgressObserver& on_progress,
                                                            const WhisperEngine::SegmentObserver& on_segment,
                                                            const WhisperEngine::AbortCheck& abort_check)
{
    const Job job{file_path, EntrySource::Import, std::nullopt, original_name, on_progress, on_segment, abort_check};
    PreparedAudio prepared;
    try {
        // A stop also ends a conversion that is still running.
        prepared = ensure_whisper_compatible_audio(file_path, temp_dir_, abort_check);
    } catch (const AudioAbortedError&) {
        return Failure::abort();
    } catch (const std::exception& error) {
        return Failure::error(error_text(error));
    }
    // The temporary prepared file goes in every outcome; the user's file never.
    auto cleanup = qScopeGuard([&] {
        if (prepared.cleanup && prepared.path != file_path) {
            prepared.cleanup();
        }
    });
    return _run(job, prepared);
}

Outcome<CreatedEntry> WhisperTranscriber::_run(const Job& job, const PreparedAudio& prepared)
{
    const WhisperLoadOptions options = _options();
    if (job.abort_check && job.abort_check()) {
        return Failure::abort();
    }
    Outcome<TranscriptionResult> result =
        engine_->transcribe_file(prepared.path, options, job.on_progress, job.on_segment, job.abort_check);
    if (!result) {
        return result.aborted() ? Failure::abort() : Failure::error(result.error());
    }

    qint64 duration_ms = 0;
    for (const std::optional<qint64>& candidate :
         {prepared.duration_ms, job.duration_ms, std::optional<qint64>(result->duration_ms)}) {
        if (candidate && *candidate != 0) {
            duration_ms = *candidate;
            break;
        }
    }

    // Keeping the audio: a failure here costs the kept copy, never the transcript.
    std::optional<QString> keep_error;
    QString audio_path = job.file_path;
    try {
        audio_path = _persist_audio(job, prepared);
    } catch (const std::exception& error) {
        keep_error = error_text(error);
    }

    CreatedEntry created;
    TranscriptionEntry& entry = created.entry;
    entry.id = QStringLiteral("tx-") + QUuid::createUuid().toString(QUuid::Id128);
    entry.created_at = now_seconds();
    entry.source = job.source;
    entry.text = result->text.trimmed();
    if (entry.text.isEmpty()) {
        entry.text = QStringLiteral("(no speech detected)");
    }
    entry.duration_ms = duration_ms;
    entry.model = result->model_path;
    entry.audio_path = path_text(audio_path);
    for (const ResultSegment& segment : result->segments) {
        entry.segments.append({segment.id, segment.text, segment.start, segment.end, segment.confidence});
    }
    entry.state = EntryState::Active;
    created.keep_error = keep_error;
    created.save_error = transcript_store_->add_entry(entry);

    if (!job.is_import() && !keep_error && audio_path != job.file_path && QFile::exists(job.file_path)) {
        QFile::remove(job.file_path);
    }
    emit entry_created(entry);
    return created;
}

QString WhisperTranscriber::_persist_audio(const Job& job, const PreparedAudio& prepared) const
{
    make_directory(recordings_dir_);
    // An import without a name of its own is kept under the user's file name, never
    // under the temporary name of its converted copy.
    QString base = job.original_name && !job.original_name->isEmpty() ? *job.original_name
                                                                      : QFileInfo(job.file_path).fileName();
    // A converted import holds WAV data; a name that says otherwise misleads other programs.
    if (job.is_import() && prepared.path != job.file_path) {
        base = detail::with_wav_suffix(base);
    }
    const QString name = detail::clean_file_name(base);
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    // Names that turned up between the look and the write (another job keeping a
    // file of the same name) are passed over instead of failing the keep.
    QSet<QString> lost;
    const auto taken = [&lost](const QString& path) { return lost.contains(path) || name_taken(path); };
    for (;;) {
        const QString target = detail::kept_audio_target(recordings_dir_, name, seconds, taken);
        try {
            if (job.is_import()) {
                copy_content(prepared.path, target);
            } else {
                move_file(prepared.path, target);
            }
            return target;
        } catch (const NameTakenError&) {
            if (lost.size() >= 100) {
                throw;
            }
            lost.insert(target);
        }
    }
}

}  // namespace ambrel
