/*
 * Picks the input class by source: Qt's for the microphone alone, the sound server's for anything
 * with computer sound.
 */
#include "sound_server/system_audio_inputs.h"

#include "audio/qt_audio_input.h"
#include "sound_server/pulse_audio_input.h"

namespace ambrel {

std::unique_ptr<AudioInput> make_system_audio_input(AudioSource source)
{
    if (source == AudioSource::Microphone)
        return std::make_unique<QtAudioInput>();
    return std::make_unique<PulseAudioInput>(source);
}

}  // namespace ambrel
