#pragma once

#include "catalogue/speech_models.h"

namespace ambrel {

// One model choice offered by the window: a catalogue entry, identified by `name`,
// the model file name.
using ModelOption = SpeechModel;

}  // namespace ambrel
