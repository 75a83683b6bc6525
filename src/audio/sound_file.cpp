/*
 * Wraps a libsndfile handle for the length of an object's life and turns the library's failures
 * into exceptions. Construction opens the file and fills in the header values, check_supported()
 * judges those values when the caller asks, and read_float_frames() then moves forward through the
 * audio.
 */
#include "audio/sound_file.h"

#include "audio/audio_format.h"
#include "audio/rational_resampler.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <mutex>

namespace ambrel {

SNDFILE* SoundFile::open(const QString& path, int mode, SF_INFO& info, QString& error)
{
    // One lock for all callers, held until the error text has been copied; otherwise a second
    // failing open could replace the reason in between.
    static std::mutex open_lock;
    const std::lock_guard guard(open_lock);
    SNDFILE* handle = sf_open(QFile::encodeName(path).constData(), mode, &info);
    if (!handle)
        error = QString::fromUtf8(sf_strerror(nullptr));
    return handle;
}

QString SoundFile::system_error_text(int error_number)
{
    return QStringLiteral("System error : %1.").arg(QString::fromLocal8Bit(std::strerror(error_number)));
}

SoundFile::SoundFile(const QString& path)
{
    // libsndfile says "Format not recognised." for both; a user is better told what is wrong.
    const QFileInfo file(path);
    // A path that does not exist passes both checks and gets its message from the failed open
    // below.
    if (file.isDir())
        throw SoundFileError("Is a folder, not an audio file");
    if (file.isFile() && file.size() == 0)
        throw SoundFileError("The file is empty");
    QString error;
    handle_ = open(path, SFM_READ, info_, error);
    if (!handle_)
        throw SoundFileError(error.toStdString());
}

SoundFile::~SoundFile()
{
    sf_close(handle_);
}

void SoundFile::check_supported() const
{
    // The range is tested first, so the filter length is worked out only for rates within the
    // bounds. A rate inside them is still refused if its ratio to the target rate needs too long a
    // filter.
    if (info_.samplerate < MIN_SOURCE_SAMPLE_RATE || info_.samplerate > MAX_SOURCE_SAMPLE_RATE
        || RationalResampler::filter_length(info_.samplerate, SAMPLE_RATE) > MAX_RESAMPLER_TAPS)
        throw UnsupportedAudioError(
            QStringLiteral("Unsupported sample rate: %1 Hz").arg(info_.samplerate).toStdString());
    if (info_.channels < 1 || info_.channels > MAX_SOURCE_CHANNELS)
        throw UnsupportedAudioError(
            QStringLiteral("Unsupported channel count: %1").arg(info_.channels).toStdString());
}

sf_count_t SoundFile::read_float_frames(float* out, sf_count_t frames)
{
    // Counts frames, not single values: 1024 stereo frames fill 2048 floats.
    const sf_count_t read = sf_readf_float(handle_, out, frames);
    // A short count alone may just be the end of the data, so the library's error state decides
    // whether to throw.
    if (sf_error(handle_) != SF_ERR_NO_ERROR) {
        throw SoundFileError(sf_strerror(handle_));
    }
    return read;
}

}  // namespace ambrel
