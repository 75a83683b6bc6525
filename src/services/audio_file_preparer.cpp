#include "services/audio_file_preparer.h"

#include "audio/audio_format.h"
#include "utils/app_paths.h"
#include "utils/tsan_annotations.h"
#include "audio/mono_16k_stream.h"
#include "audio/pcm_convert.h"
#include "audio/sound_file.h"
#include "audio/wav_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <stdexcept>
#include <utility>

namespace ambrel {
namespace {

constexpr int kAbortPollMs = 100;

// ffmpeg's demuxers for the containers audio comes in: no playlist or list of other
// files among them. "mov" reads MP4 and M4A, "matroska" MKV and WebM.
const QString FFMPEG_INPUT_FORMATS = QStringLiteral(
    "aac,ac3,aiff,amr,ape,asf,au,avi,caf,dts,eac3,flac,flv,matroska,mov,mp3,mpc,mpc8,mpeg,mpegts,ogg,tta,w64,wav,wv");

QString find_ffmpeg()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// Reads a converted file's header back; the file is removed when that fails,
// since no PreparedAudio will refer to it.
PreparedAudio prepared_target(const QString& target)
{
    std::optional<qint64> duration;
    try {
        const SoundFile file(target);
        duration = detail::duration_from_info(file.frames(), file.sample_rate());
    } catch (...) {
        QFile::remove(target);
        throw;
    }
    return {target, duration, [target] { QFile::remove(target); }};
}

// Mixes to mono, resamples to 16 kHz, clips, scales by 32767 and truncates, block by
// block, so memory stays flat however long the file is. A read error of the source
// leaves as SoundFileError; a write error as a plain std::runtime_error, so that it is
// never taken for a read error of the source.
void convert_in_process(SoundFile& file, const QString& target, const AudioAbortCheck& abort_check)
{
    WavWriter writer(target, WavWriter::Durability::AtClose);
    auto check_written = [&writer] {
        if (writer.failed())
            throw std::runtime_error(writer.error().toStdString());
    };
    stream_mono_16k(
        file,
        [&](std::span<const float> block) {
            writer.write_samples(pcm::to_int16(block));
            check_written();
        },
        abort_check);
    writer.close();
    check_written();
}

}  // namespace

namespace detail {

std::optional<qint64> duration_from_info(std::int64_t frames, int sample_rate)
{
    if (sample_rate == 0) {
        return std::nullopt;
    }
    return static_cast<qint64>(static_cast<double>(frames) / sample_rate * 1000.0);
}

QString file_stem(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < name.size() - 1 ? name.left(dot) : name;
}

QString unique_temp_path(const QString& temp_dir, const QString& stem)
{
    make_directory(temp_dir);
    const QString hex = QUuid::createUuid().toString(QUuid::Id128);
    // A file name holds 255 bytes: the stem only helps a reader, so it gives way to
    // the prefix, the unique part and the suffix (46 bytes), cut at a character.
    constexpr qsizetype kMaxStemBytes = 255 - 46;
    QString short_stem = stem;
    while (short_stem.toUtf8().size() > kMaxStemBytes)
        short_stem.chop(short_stem.size() > 1 && short_stem.back().isLowSurrogate() ? 2 : 1);
    return QDir(temp_dir).filePath(QStringLiteral("prepared-%1-%2.wav").arg(short_stem, hex));
}

std::optional<PreparedAudio> convert_with_ffmpeg(const QString& source, const QString& target,
                                                 const AudioAbortCheck& abort_check)
{
    const QString program = find_ffmpeg();
    if (program.isEmpty()) {
        return std::nullopt;
    }
    make_directory(QFileInfo(target).absolutePath());

    QProcess process;
    process.setProgram(program);
    // "file:" and an absolute path: ffmpeg would read a name such as "http://…" or
    // "concat:a.wav|b.wav" as an address or a list of other files.
    const auto local = [](const QString& path) { return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath(); };
    // Audio and video containers only, of local files: a playlist (HLS, concat
    // lists) inside a file would have ffmpeg read other files it names.
    process.setArguments({QStringLiteral("-y"), QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
                          QStringLiteral("-format_whitelist"), FFMPEG_INPUT_FORMATS, QStringLiteral("-i"),
                          local(source), QStringLiteral("-ac"), QString::number(CHANNELS), QStringLiteral("-ar"),
                          QString::number(SAMPLE_RATE), QStringLiteral("-sample_fmt"), QStringLiteral("s16"),
                          local(target)});
    // ffmpeg reads keys from its standard input; give it none.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    tsan::release(&tsan::child_process_handover);
    process.start();
    if (!process.waitForStarted(-1)) {
        QFile::remove(target);
        throw std::runtime_error(process.errorString().toStdString());
    }
    // A source that never ends (a pipe, a growing file) keeps ffmpeg busy; the abort
    // check is asked while it runs.
    while (!process.waitForFinished(kAbortPollMs)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (abort_check && abort_check()) {
            process.kill();
            process.waitForFinished(-1);
            QFile::remove(target);
            throw AudioAbortedError();
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QFile::remove(target);
        return std::nullopt;
    }
    return prepared_target(target);
}

}  // namespace detail

PreparedAudio ensure_whisper_compatible_audio(const QString& source, const QString& temp_dir,
                                              const AudioAbortCheck& abort_check)
{
    if (abort_check && abort_check())
        throw AudioAbortedError();
    std::optional<SoundFile> file;
    try {
        file.emplace(source);
    } catch (const SoundFileError&) {
        // libsndfile reads no MP4/M4A (AAC), which the import dialog offers; ffmpeg may.
        // Without ffmpeg, or when it fails too, libsndfile's reason is the one to show;
        // so too for a file that is not there, which ffmpeg need not be started for.
        if (find_ffmpeg().isEmpty() || !QFileInfo(source).isFile()) {
            throw;
        }
        const QString target = detail::unique_temp_path(temp_dir, detail::file_stem(source));
        if (std::optional<PreparedAudio> prepared = detail::convert_with_ffmpeg(source, target, abort_check)) {
            return std::move(*prepared);
        }
        throw;
    }

    file->check_supported();
    if (file->subtype() == SF_FORMAT_PCM_16 && file->sample_rate() == SAMPLE_RATE && file->channels() == CHANNELS) {
        return {source, detail::duration_from_info(file->frames(), file->sample_rate()), {}};
    }

    // One name for every attempt of this call.
    const QString target = detail::unique_temp_path(temp_dir, detail::file_stem(source));
    if (std::optional<PreparedAudio> prepared = detail::convert_with_ffmpeg(source, target, abort_check)) {
        return std::move(*prepared);
    }
    try {
        convert_in_process(*file, target, abort_check);
    } catch (const SoundFileError&) {
        // The source decodes badly here; ffmpeg gets one more try before the read error is shown.
        QFile::remove(target);
        if (std::optional<PreparedAudio> prepared = detail::convert_with_ffmpeg(source, target, abort_check)) {
            return std::move(*prepared);
        }
        throw;
    } catch (...) {
        QFile::remove(target);
        throw;
    }
    return prepared_target(target);
}

}  // namespace ambrel
