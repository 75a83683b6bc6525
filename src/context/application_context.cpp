#include "context/application_context.h"

#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "services/whisper_transcriber.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "utils/install_layout.h"

#include <QCoreApplication>
#include <QDebug>
#include <optional>

namespace ambrel {

ApplicationContext::ApplicationContext(QObject* parent)
    : QObject(parent),
      paths(AppPaths::resolve()),
      bundled_dir(install_layout::bundled_models_dir()),
      settings_store(new SettingsStore(paths.settings_path, this)),
      transcript_store(new TranscriptStore(paths.transcripts_path, this)),
      model_manager(new WhisperModelManager(paths.models_dir, bundled_dir, this)),
      engine(new WhisperEngine(model_manager, this)),
      transcriber(new WhisperTranscriber(engine, settings_store, transcript_store, paths.recordings_dir,
                                         paths.temp_dir, this))
{
    settings_store->load();
    transcript_store->load();
    // A change still waiting for its delayed write is not lost by quitting.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, settings_store,
            [store = settings_store] {
                // No window is left to show it; standard error is the last place.
                if (const std::optional<QString> error = store->flush())
                    qWarning().noquote() << "Could not save the settings:" << *error;
            });
}

}  // namespace ambrel
