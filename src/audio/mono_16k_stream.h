#pragma once

#include <QString>
#include <functional>
#include <span>
#include <vector>

namespace ambrel {

class SoundFile;

// Decodes an open sound file block by block into mono samples at 16 kHz:
// each frame's channels averaged, other sample rates resampled with the
// streaming polyphase resampler (a rate of 0 or less passes unchanged).
// `sink` receives the output in order; memory stays constant in the file length.
// Throws SoundFileError when libsndfile reports a read error.
void stream_mono_16k(SoundFile& file, const std::function<void(std::span<const float>)>& sink);

// The whole file as one contiguous buffer of mono 16 kHz floats.
std::vector<float> load_mono_16k(const QString& path);

}  // namespace ambrel
