#pragma once

#include "utils/app_paths.h"

#include <QObject>

namespace ambrel {

class WhisperEngine;
class WhisperModelManager;

// Creates, owns and wires every store and service of the running application.
// Members are Qt children of the context, created in dependency order.
class ApplicationContext : public QObject {
    Q_OBJECT
public:
    // Throws when a per-user directory cannot be made or the speech libraries
    // cannot be loaded; start-up then ends.
    explicit ApplicationContext(QObject* parent = nullptr);

    const AppPaths paths;
    const QString bundled_dir;
    WhisperModelManager* const model_manager;
    WhisperEngine* const engine;
};

}  // namespace ambrel
