#pragma once

#include "audio/sound_file.h"
#include "services/prepared_audio.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace ambrel {

// Makes an imported audio file readable by the engine as 16 kHz mono 16-bit PCM.
// A file already in that form (any container libsndfile reads) is returned as itself;
// anything else becomes "prepared-{stem}-{hex}.wav" in `temp_dir`, converted by `ffmpeg`
// when it is on the search path, else in-process. Blocking; never touches `source`.
// Throws std::runtime_error: libsndfile's own text when the source cannot be opened
// (and ffmpeg cannot convert it either), when reading fails (after one more ffmpeg
// attempt) or when a converted file cannot be read back or written; the process
// runner's text when ffmpeg cannot be started; UnsupportedAudioError for a sample rate
// or channel count out of range. `abort_check` is asked between blocks and while ffmpeg
// runs; a stop ends the conversion with AudioAbortedError. No temporary file outlives
// an error or a stop.
PreparedAudio ensure_whisper_compatible_audio(const QString& source, const QString& temp_dir,
                                              const AudioAbortCheck& abort_check = {});

namespace detail {

// frames / rate * 1000 in floating point, truncated; absent when the rate is 0.
std::optional<qint64> duration_from_info(std::int64_t frames, int sample_rate);
// The file name without its last extension; a leading dot does not start one.
QString file_stem(const QString& path);
// "prepared-{stem}-{32 hex digits of a new UUID}.wav" in temp_dir, which is created.
QString unique_temp_path(const QString& temp_dir, const QString& stem);
// Converts with the ffmpeg found on the search path; nothing when it is missing or fails.
// Throws AudioAbortedError (ffmpeg killed, target removed) when `abort_check` says stop.
std::optional<PreparedAudio> convert_with_ffmpeg(const QString& source, const QString& target,
                                                 const AudioAbortCheck& abort_check = {});

}  // namespace detail
}  // namespace ambrel
