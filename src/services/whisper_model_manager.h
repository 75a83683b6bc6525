#pragma once

#include "records/whisper_model_info.h"
#include "services/whisper_model_state.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QFileSystemWatcher;

namespace ambrel {

// Lists the model files of the per-user models directory and of the application's
// own models directory, picks the one to load, and installs a shipped model by
// copying it into the per-user directory the first time it is needed.
//
// ensure_model() runs on the engine's pool threads (calls never overlap) and emits
// state_changed there; available_models() may also run on the GUI thread. No lock.
class WhisperModelManager : public QObject {
    Q_OBJECT
public:
    // Creates models_dir with its parents; throws std::runtime_error when it cannot.
    // An empty bundled_dir means no shipped models.
    WhisperModelManager(const QString& models_dir, const QString& bundled_dir, QObject* parent = nullptr);

    const QString& models_dir() const { return models_dir_; }
    const QString& bundled_dir() const { return bundled_dir_; }
    WhisperModelState state() const { return state_; }

    // The voice-detector model's file: installed, else shipped; absent when neither.
    std::optional<QString> detector_model() const;
    // The voice-detector model's file in the first of `dirs` that holds one.
    static std::optional<QString> detector_model_in(const QStringList& dirs);

    // Installed speech models (the detector is not one), then the shipped ones not installed under the same name,
    // each in directory listing order.
    QList<WhisperModelInfo> available_models() const;
    // The model ensure_model() would load for `preferred`: that bare file name when
    // installed or shipped, else the first available model. Installs nothing.
    std::optional<WhisperModelInfo> pick(const std::optional<QString>& preferred) const;

    // From now on models_changed follows every change in the listing of either
    // models folder (a model installed, copied in by hand or deleted). GUI thread.
    void watch_folders();

    using AbortCheck = std::function<bool()>;

    // The model file to load: the preferred bare file name when installed or shipped,
    // else the first available model; absent when there is none, installing failed
    // or `abort_check` stopped the install. A shipped model is copied under a
    // temporary name and renamed into place once complete; `abort_check` is asked
    // between chunks, and a stopped install leaves the state "idle" and no file.
    std::optional<QString> ensure_model(const std::optional<QString>& preferred,
                                        const AbortCheck& abort_check = {});

signals:
    // Emitted on every state change, also to a state equal to the previous one.
    void state_changed(const ambrel::WhisperModelState& state);
    // A models folder changed; available_models() may give another list.
    void models_changed();

private:
    struct CopyOutcome {
        std::optional<QString> error;  // the OS error text
        bool aborted = false;
    };

    void _set_state(WhisperModelState state);
    void _remove_partial_copies(const QString& keep) const;
    // Copies the bytes only (no permissions or times) to a temporary name beside `to`,
    // then renames it into place.
    CopyOutcome _copy_model(const QString& from, const QString& to, const AbortCheck& abort_check) const;

    QString models_dir_;
    QString bundled_dir_;
    WhisperModelState state_;
    QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace ambrel
