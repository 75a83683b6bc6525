#pragma once

#include "services/recogniser.h"

#include <memory>

namespace ambrel {

class WhisperContext;

// A Whisper model: the options' translation, language and prompt reach the run.
class WhisperRecogniser : public Recogniser {
public:
    explicit WhisperRecogniser(std::unique_ptr<WhisperContext> context);
    ~WhisperRecogniser() override;

    HeardSpeech transcribe(std::span<const float> samples, const WhisperLoadOptions& options,
                           const std::function<void(int)>& on_progress,
                           const std::function<bool()>& abort_check) override;

private:
    std::unique_ptr<WhisperContext> context_;
};

}  // namespace ambrel
