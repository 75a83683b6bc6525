#pragma once

#include "utils/app_paths.h"

#include <QObject>

namespace ambrel {

class SettingsStore;
class TranscriptStore;
class WhisperEngine;
class WhisperModelManager;
class WhisperTranscriber;

// Creates, owns and wires every store and service of the running application.
// Members are Qt children of the context, created in dependency order.
class ApplicationContext : public QObject {
    Q_OBJECT
public:
    // Throws when a per-user directory cannot be made or the speech libraries
    // cannot be loaded; start-up then ends. Both stores are loaded on return.
    explicit ApplicationContext(QObject* parent = nullptr);

    const AppPaths paths;
    const QString bundled_dir;
    SettingsStore* const settings_store;
    TranscriptStore* const transcript_store;
    WhisperModelManager* const model_manager;
    WhisperEngine* const engine;
    WhisperTranscriber* const transcriber;
};

}  // namespace ambrel
