/*
 * Opens a capture with no devices, so an answering server is enough and no stream is started.
 */
#include "sound_server/sound_server_check.h"

#include "sound_server/pulse_capture.h"

namespace ambrel {

QString computer_sound_problem()
{
    PulseCapture capture;
    if (capture.open({}))
        return {};
    return QStringLiteral("Recording the computer's sound needs a PulseAudio or PipeWire sound server.");
}

}  // namespace ambrel
