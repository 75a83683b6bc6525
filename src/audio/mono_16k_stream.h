#pragma once

#include "audio/sound_file.h"

#include <QString>
#include <functional>
#include <span>
#include <vector>

namespace ambrel {

// Decodes an open sound file block by block into mono samples at 16 kHz:
// each frame's channels averaged, other sample rates resampled with the
// streaming polyphase resampler; NaN samples become silence and infinite ones
// full scale. `sink` receives the output in order; memory stays constant in the
// file length. `abort_check` is asked before every block.
// Throws UnsupportedAudioError before reading when the rate or channel count is
// out of range, SoundFileError on a read error, AudioAbortedError when stopped.
void stream_mono_16k(SoundFile& file, const std::function<void(std::span<const float>)>& sink,
                     const AudioAbortCheck& abort_check = {});

// The whole file as one contiguous buffer of mono 16 kHz floats. Besides the errors
// above, throws std::runtime_error "Not enough memory to load {file name} ({m:ss})"
// when the buffer cannot be allocated.
std::vector<float> load_mono_16k(const QString& path, const AudioAbortCheck& abort_check = {});

}  // namespace ambrel
