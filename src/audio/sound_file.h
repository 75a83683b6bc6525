#pragma once

#include <QString>
#include <functional>
#include <sndfile.h>
#include <stdexcept>

namespace ambrel {

// An error reported by libsndfile; what() is libsndfile's own text, unchanged.
class SoundFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Audio whose header libsndfile reads but the conversion refuses (sample rate or
// channel count out of range); what() is the message to show.
class UnsupportedAudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The caller's abort check asked to stop; what() is "aborted".
class AudioAbortedError : public std::runtime_error {
public:
    AudioAbortedError() : std::runtime_error("aborted") {}
};

// Asked between blocks of long audio work; true means stop.
using AudioAbortCheck = std::function<bool()>;

// An audio file opened for reading with libsndfile.
class SoundFile {
public:
    // Throws SoundFileError with libsndfile's text when the file cannot be opened, or
    // "Is a folder, not an audio file" / "The file is empty".
    explicit SoundFile(const QString& path);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // sf_open with the failure's text taken while no other open can replace it
    // (libsndfile keeps the reason of a failed open in one process-wide slot).
    static SNDFILE* open(const QString& path, int mode, SF_INFO& info, QString& error);
    // libsndfile's words for a file the system would not open ("System error : No such
    // file or directory."), for callers that open the file themselves.
    static QString system_error_text(int error_number);

    // Header values as libsndfile reports them.
    const SF_INFO& info() const { return info_; }
    sf_count_t frames() const { return info_.frames; }
    int sample_rate() const { return info_.samplerate; }
    int channels() const { return info_.channels; }
    // SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, ...
    int subtype() const { return info_.format & SF_FORMAT_SUBMASK; }

    // Throws UnsupportedAudioError ("Unsupported sample rate: 3 Hz", "Unsupported
    // channel count: 300") when the header is outside what the conversion handles:
    // a rate outside MIN/MAX_SOURCE_SAMPLE_RATE or needing more than MAX_RESAMPLER_TAPS.
    void check_supported() const;

    // Reads up to `frames` interleaved frames into `out` (room for frames * channels()),
    // integer PCM normalised to [-1, 1). Returns the frames read: fewer than asked, down
    // to 0, once the data ends. Throws SoundFileError when libsndfile reports an error.
    sf_count_t read_float_frames(float* out, sf_count_t frames);

private:
    SNDFILE* handle_ = nullptr;
    SF_INFO info_{};
};

}  // namespace ambrel
