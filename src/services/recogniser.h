#pragma once

#include "services/transcription_result.h"
#include "services/whisper_load_options.h"

#include <QList>
#include <functional>
#include <optional>
#include <span>

namespace ambrel {

// What one run heard, on the timeline of the samples it was given (milliseconds).
struct HeardSpeech {
    QList<ResultSegment> segments;  // texts trimmed
    std::optional<QString> language;
    // What the model could not do as the options asked, the run going on without it
    // ("Parakeet models do not translate; …").
    std::optional<QString> notice;
};

// One loaded speech model and the library that runs it; which one follows the
// model file. The engine holds one, runs it under its lock one call at a time and
// does what is the same for every recogniser around it: loading, voice detection,
// times mapped back, abort and progress. Runs throw WhisperRuntimeError.
class Recogniser {
public:
    virtual ~Recogniser() = default;
    // `on_progress` gets 0…100; `abort_check` is asked inside the library.
    virtual HeardSpeech transcribe(std::span<const float> samples, const WhisperLoadOptions& options,
                                   const std::function<void(int)>& on_progress,
                                   const std::function<bool()>& abort_check) = 0;
    // The most samples one run should be given, 0 for any: a recogniser that encodes
    // its whole input at once costs more per second the longer it is, and the
    // engine cuts longer audio into pieces for it.
    virtual qint64 longest_run() const { return 0; }
};

}  // namespace ambrel
