#pragma once

#include <QString>
#include <sndfile.h>
#include <stdexcept>

namespace ambrel {

// An error reported by libsndfile; what() is libsndfile's own text, unchanged.
class SoundFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An audio file opened for reading with libsndfile.
class SoundFile {
public:
    // Throws SoundFileError with libsndfile's text when the file cannot be opened.
    explicit SoundFile(const QString& path);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Header values as libsndfile reports them.
    const SF_INFO& info() const { return info_; }
    sf_count_t frames() const { return info_.frames; }
    int sample_rate() const { return info_.samplerate; }
    int channels() const { return info_.channels; }
    // SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, ...
    int subtype() const { return info_.format & SF_FORMAT_SUBMASK; }

    // Reads up to `frames` interleaved frames into `out` (room for frames * channels()),
    // integer PCM normalised to [-1, 1). Returns the frames read: fewer than asked, down
    // to 0, once the data ends. Throws SoundFileError when libsndfile reports an error.
    sf_count_t read_float_frames(float* out, sf_count_t frames);

private:
    SNDFILE* handle_ = nullptr;
    SF_INFO info_{};
};

}  // namespace ambrel
