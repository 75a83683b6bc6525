#pragma once

// An engine on the stand-in speech libraries over a models folder holding one
// scripted model, for the benchmarks that time what surrounds the library call.

#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "support/standin_script.h"
#include "support/test_paths.h"

#include <QString>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace ambrel::bench {

struct StandinEngine {
    std::unique_ptr<WhisperModelManager> manager;
    std::unique_ptr<WhisperEngine> engine;
};

// Writes `model_name` with `script` into `models_dir`; says why on stderr and
// returns nothing when the engine cannot be set up.
inline std::optional<StandinEngine> make_standin_engine(const QString& models_dir, const QString& model_name,
                                                        const test::Script& script)
{
    test::write_model(models_dir + "/" + model_name, script);
    try {
        StandinEngine setup;
        setup.manager = std::make_unique<WhisperModelManager>(models_dir, QString());
        setup.engine = std::make_unique<WhisperEngine>(setup.manager.get(), nullptr,
                                                       QStringList{test::standin_dir()});
        return setup;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot set up the engine: %s\n", e.what());
        return std::nullopt;
    }
}

}  // namespace ambrel::bench
