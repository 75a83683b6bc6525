#pragma once

#include "services/recogniser.h"

#include <memory>

namespace ambrel {

class ParakeetContext;

// A Parakeet model: it hears the language itself and does not translate, so of the
// options only the thread count reaches the run; its words come timed.
class ParakeetRecogniser : public Recogniser {
public:
    explicit ParakeetRecogniser(std::unique_ptr<ParakeetContext> context);
    ~ParakeetRecogniser() override;

    HeardSpeech transcribe(std::span<const float> samples, const WhisperLoadOptions& options,
                           const std::function<void(int)>& on_progress,
                           const std::function<bool()>& abort_check) override;
    // Its attention spans the whole input: 30 s pieces, as Whisper's window.
    qint64 longest_run() const override;

private:
    // What of the options the model cannot follow: translation, a language it was
    // not trained on. It takes no language, so it detects one regardless.
    static std::optional<QString> _notice(const WhisperLoadOptions& options);

    std::unique_ptr<ParakeetContext> context_;
};

}  // namespace ambrel
