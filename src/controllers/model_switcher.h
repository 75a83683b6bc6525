#pragma once

#include "utils/attempt_mark.h"
#include "utils/task_runner.h"

#include "view/model_download_view.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace ambrel {

class ApplicationContext;
class StatusMessages;
struct WhisperLoadOptions;

// The speech model choices: which are installed, switching to one (loaded in the
// background, the choice reverted when it cannot load), and downloading the missing.
class ModelSwitcher : public QObject {
    Q_OBJECT
public:
    ModelSwitcher(ApplicationContext* ctx, TaskRunner* runner, StatusMessages* messages, QObject* parent = nullptr);

    // Per offered model file name, and the voice detector's, whether it is installed.
    const QHash<QString, bool>& availability() const { return availability_; }
    // Any model at all, also one outside the choices: a job falls back to it.
    bool has_any_model() const { return has_any_model_; }
    // Before the server is asked, a catalogue model's size is the catalogue's.
    ModelDownloadView download(const QString& name) const;

    // Loads the preferred model in the background before any job needs it; nothing
    // when one is loaded or loading, or none is installed. A model chosen meanwhile
    // is switched to once the preload ends.
    void preload();
    void select(const QString& model_name);
    void start_download(const QString& name);
    void cancel_download(const QString& name);
    // Asks the server for the sizes of the missing models, once each.
    void probe_missing();

signals:
    void availability_changed();
    void loading_changed(const QString& model_name, bool loading);
    void download_changed(const QString& model_name, const ambrel::ModelDownloadView& view);

private:
    void _read_models_folder();
    void _refresh();
    void _connect_downloader();
    template <typename Change> void _change_download(const QString& name, Change change);
    // Makes the engine ready on the pool: true when loaded, false when `only` is
    // given and that model is not there; a load failure ends as the task's failure.
    // The load is marked as `marked`'s while it runs.
    Task<bool> _load(const WhisperLoadOptions& options, const std::optional<QString>& only, const QString& marked);
    void _preload_ended(const QString& error);
    void _load_finished(const QString& model_name, bool success, const QString& previous);
    void _load_failed(const QString& model_name, const QString& previous, const QString& error);
    void _revert(const QString& previous, const QString& helper_text, const QString& error_text);

    ApplicationContext* ctx_;
    TaskRunner* runner_;
    StatusMessages* messages_;
    QHash<QString, bool> availability_;
    bool has_any_model_ = false;
    QHash<QString, ModelDownloadView> downloads_;
    QSet<QString> probed_;
    std::optional<QString> loading_;
    bool preloading_ = false;
    std::optional<QString> chosen_while_preloading_;
    // Beside the cache's recordings while a model loads: a start that finds it skips
    // the preload of the model that ended the last one.
    AttemptMark load_mark_;
};

}  // namespace ambrel
