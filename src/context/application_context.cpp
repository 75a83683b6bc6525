#include "context/application_context.h"

#include "audio/audio_input.h"
#include "context/live_preview_options.h"
#include "records/settings_state.h"
#include "services/audio_recorder.h"
#include "services/live_transcription_service.h"
#include "services/model_downloader.h"
#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "services/whisper_transcriber.h"
#include "sound_server/sound_server_check.h"
#include "sound_server/system_audio_inputs.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "utils/install_layout.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThreadPool>
#include <optional>

namespace ambrel {

ApplicationContext::ApplicationContext(QObject* parent) : ApplicationContext(nullptr, parent)
{
    computer_sound_problem = &ambrel::computer_sound_problem;
}

ApplicationContext::ApplicationContext(std::unique_ptr<AudioInput> audio_input, QObject* parent)
    : QObject(parent),
      shutting_down_(std::make_shared<std::atomic_bool>(false)),
      paths(AppPaths::resolve()),
      bundled_dir(install_layout::bundled_models_dir()),
      settings_store(new SettingsStore(paths.settings_path, this)),
      transcript_store(new TranscriptStore(paths.transcripts_path, this)),
      model_manager(new WhisperModelManager(paths.models_dir, bundled_dir, this)),
      engine(new WhisperEngine(model_manager, this)),
      recorder(audio_input ? new AudioRecorder(paths.temp_dir, std::move(audio_input), this)
                           : new AudioRecorder(paths.temp_dir, &make_system_audio_input, this)),
      live_transcriber(new LiveTranscriptionService(engine, this, shutdown_check())),
      transcriber(new WhisperTranscriber(engine, settings_store, paths.recordings_dir, paths.temp_dir, this)),
      model_downloader(new ModelDownloader(paths.models_dir, model_download_source(), this)),
      computer_sound_problem([] { return QString(); })
{
    settings_store->load();
    transcript_store->load();

    connect(settings_store, &SettingsStore::changed, this, &ApplicationContext::_on_settings_changed);
    _on_settings_changed(settings_store->state());
    model_manager->watch_folders();

    // A change still waiting for its delayed write is not lost by quitting.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, settings_store,
            [store = settings_store] {
                // No window is left to show it; standard error is the last place.
                if (const std::optional<QString> error = store->flush())
                    qWarning().noquote() << "Could not save the settings:" << *error;
            });
    // A history write that failed is tried once more before the changes are gone.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, transcript_store,
            [store = transcript_store, path = paths.transcripts_path] {
                if (const std::optional<QString> error = store->flush())
                    qWarning().noquote() << "Could not save the history to" << path << ":" << *error;
            });
}

ApplicationContext::~ApplicationContext()
{
    shutting_down_->store(true);
    live_transcriber->stop(true);
    // Jobs and passes on the pool use the engine, the model manager and the stores,
    // which die with this object; their abort checks now say stop, so they end soon.
    if (!QThreadPool::globalInstance()->waitForDone(SHUTDOWN_WAIT_MS)) {
        // Rather leak what a runaway task still uses than pull it from under it.
        qWarning("Background work did not stop in time; leaving its services in place");
        for (QObject* used : std::initializer_list<QObject*>{transcriber, live_transcriber, engine, model_manager,
                                                              transcript_store, settings_store})
            used->setParent(nullptr);
    }
    // The recorder, a child, keeps a running recording when it is destroyed.
}

std::function<bool()> ApplicationContext::shutdown_check() const
{
    return [flag = shutting_down_] { return flag->load(); };
}

void ApplicationContext::_on_settings_changed(const SettingsState& settings)
{
    live_transcriber->configure(live_preview_options(settings));
}

}  // namespace ambrel
