#pragma once

#include "models/whisper_model_info.h"
#include "services/whisper_model_state.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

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
    WhisperModelManager(const QString& models_dir, const QString& bundled_dir, QObject* parent = nullptr);

    const QString& models_dir() const { return models_dir_; }
    const QString& bundled_dir() const { return bundled_dir_; }
    WhisperModelState state() const { return state_; }

    // Installed models, then the shipped ones not installed under the same name,
    // each in directory listing order.
    QList<WhisperModelInfo> available_models() const;

    // The model file to load: the preferred bare file name when installed or shipped,
    // else the first available model; absent when there is none or installing failed.
    std::optional<QString> ensure_model(const std::optional<QString>& preferred);

signals:
    // Emitted on every state change, also to a state equal to the previous one.
    void state_changed(const ambrel::WhisperModelState& state);

private:
    void set_state_(WhisperModelState state);
    // Copies the bytes only (no permissions or times); returns the OS error text on failure.
    std::optional<QString> copy_model_(const QString& from, const QString& to) const;

    QString models_dir_;
    QString bundled_dir_;
    WhisperModelState state_;
};

}  // namespace ambrel
