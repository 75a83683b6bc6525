#include "context/application_context.h"

#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "utils/install_layout.h"

namespace ambrel {

ApplicationContext::ApplicationContext(QObject* parent)
    : QObject(parent),
      paths(AppPaths::resolve()),
      bundled_dir(install_layout::bundled_models_dir()),
      model_manager(new WhisperModelManager(paths.models_dir, bundled_dir, this)),
      engine(new WhisperEngine(model_manager, this))
{
}

}  // namespace ambrel
