#include "audio/sound_file.h"

#include <QFile>

namespace ambrel {

SoundFile::SoundFile(const QString& path)
{
    handle_ = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info_);
    if (!handle_) {
        // Without a handle libsndfile keeps the reason of the last failed open.
        throw SoundFileError(sf_strerror(nullptr));
    }
}

SoundFile::~SoundFile()
{
    sf_close(handle_);
}

sf_count_t SoundFile::read_float_frames(float* out, sf_count_t frames)
{
    const sf_count_t read = sf_readf_float(handle_, out, frames);
    if (sf_error(handle_) != SF_ERR_NO_ERROR) {
        throw SoundFileError(sf_strerror(handle_));
    }
    return read;
}

}  // namespace ambrel
