#pragma once

#include "utils/app_paths.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace ambrel {

class AudioInput;
class AudioRecorder;
class LiveTranscriptionService;
class ModelDownloader;
class SettingsStore;
class TranscriptStore;
class WhisperEngine;
class WhisperModelManager;
class WhisperTranscriber;
struct SettingsState;

// Creates, owns and wires every store and service of the running application.
// Members are Qt children of the context, created in dependency order.
class ApplicationContext : public QObject {
    Q_OBJECT

    // First, so that every member's abort check can capture it.
    const std::shared_ptr<std::atomic_bool> shutting_down_;

public:
    // Throws when a per-user directory cannot be made or the speech libraries
    // cannot be loaded; start-up then ends. Both stores are loaded on return.
    explicit ApplicationContext(QObject* parent = nullptr);
    // Records every source from `audio_input` instead of the system's inputs (tests
    // script one); the computer's sound then counts as available.
    explicit ApplicationContext(std::unique_ptr<AudioInput> audio_input, QObject* parent = nullptr);
    // A running recording is stopped and kept; background work still running on the
    // thread pool is asked to stop and waited for (up to SHUTDOWN_WAIT_MS) before
    // the services it uses are destroyed.
    ~ApplicationContext() override;

    static constexpr int SHUTDOWN_WAIT_MS = 10000;

    // True once the context is being destroyed; callable from any thread. Every
    // background job includes it in its abort check, so it ends quickly at exit.
    std::function<bool()> shutdown_check() const;

    const AppPaths paths;
    const QString bundled_dir;
    SettingsStore* const settings_store;
    TranscriptStore* const transcript_store;
    WhisperModelManager* const model_manager;
    WhisperEngine* const engine;
    AudioRecorder* const recorder;
    LiveTranscriptionService* const live_transcriber;
    WhisperTranscriber* const transcriber;
    // Gets the catalogue's models on request; nothing is downloaded otherwise.
    ModelDownloader* const model_downloader;
    // Why the computer's sound cannot be recorded, or empty; blocks, for a worker thread.
    std::function<QString()> computer_sound_problem;

private:
    void _on_settings_changed(const SettingsState& settings);
};

}  // namespace ambrel
