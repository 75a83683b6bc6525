/*
 * Keeps the table of installed models, switches the preferred model and follows each download's
 * progress. A choice goes through select(), which saves it and hands the load to _load() on the
 * task runner; _load_finished() or _load_failed() then ends the switch, and _revert() puts the
 * previous name back if no model became ready. preload() uses the same _load() at start, and a
 * choice made while it runs waits in chosen_while_preloading_ until _preload_ended(). The mark
 * file set around a load outlives a crash, so the next start can tell which model was loading.
 * Downloader signals all pass through _change_download(), which updates one view and announces it.
 */
#include "controllers/model_switcher.h"

#include "catalogue/detector_model.h"
#include "catalogue/speech_models.h"
#include "context/application_context.h"
#include "controllers/status_messages.h"
#include "services/model_downloader.h"
#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "stores/settings_store.h"
#include "utils/task_runner.h"
#include "utils/worker_signals.h"
#include "view/model_options.h"

#include <QDir>
#include <QScopeGuard>
#include <stdexcept>
#include <utility>

namespace ambrel {

// The folder is read before the signals are connected, so availability() is filled as soon as the
// object exists.
ModelSwitcher::ModelSwitcher(ApplicationContext* ctx, TaskRunner* runner, StatusMessages* messages, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      runner_(runner),
      messages_(messages),
      load_mark_(QDir(ctx->paths.temp_dir).filePath(QStringLiteral("model-load.attempt")))
{
    _read_models_folder();
    connect(ctx_->model_manager, &WhisperModelManager::models_changed, this, &ModelSwitcher::_refresh);
    _connect_downloader();
}

// Rebuilds the table from nothing, so a model removed from the folder turns false instead of
// keeping its old value. A model outside MODEL_OPTIONS gets no row but still makes has_any_model_
// true; the detector has a row and is looked up separately.
void ModelSwitcher::_read_models_folder()
{
    QSet<QString> names;
    for (const WhisperModelInfo& model : ctx_->model_manager->available_models())
        names.insert(model.name);
    availability_.clear();
    for (const ModelOption& option : MODEL_OPTIONS)
        availability_.insert(option.name, names.contains(option.name));
    availability_.insert(DETECTOR_MODEL_NAME, ctx_->model_manager->detector_model().has_value());
    has_any_model_ = !names.isEmpty();
}

void ModelSwitcher::_refresh()
{
    _read_models_folder();
    emit availability_changed();
}

void ModelSwitcher::preload()
{
    const SettingsState& settings = ctx_->settings_store->state();
    const QString model_name = preferred_model_name(settings);
    // Both flags matter: loading_ stands for a switch made by select(), preloading_ for an earlier
    // call of this method. pick() may answer with a model other than the preferred one, and that
    // is enough to go on.
    if (loading_ || preloading_ || ctx_->engine->status().kind != WhisperRuntimeKind::Idle
        || !ctx_->model_manager->pick(model_name))
        return;
    // A model whose load ended the process last time would end this start too.
    if (const std::optional<QByteArray> died_in = load_mark_.left_over()) {
        // The mark is left in place on this path. select() sees it and accepts the same model
        // again, though it is already the preferred one.
        if (QString::fromUtf8(*died_in) == model_name) {
            messages_->set_error(
                QStringLiteral("Loading the %1 model ended Ambrel unexpectedly last time, so it was not loaded at "
                               "start; choose it in the settings to try again.")
                    .arg(model_label_for(model_name)));
            return;
        }
        // The mark names another model, which says nothing against loading this one.
        load_mark_.end();
    }
    // Set before the load starts, so that select() postpones a choice from here on. The mark
    // carries the preferred name even when the engine falls back to another model, because the
    // next start compares it with the preferred name.
    preloading_ = true;
    // As a job would load it: the preferred model, else what the manager falls back to.
    _load(load_options_for(settings), std::nullopt, model_name)
        .on_done(this, [this](bool) { _preload_ended({}); })
        .on_failed(this, [this](const QString& error) { _preload_ended(error); });
}

// Ends in one of three ways: true when the engine is ready, false when `only` is not installed or
// the load was aborted, and an exception for a real failure, which reaches the caller's on_failed.
Task<bool> ModelSwitcher::_load(const WhisperLoadOptions& options, const std::optional<QString>& only,
                                const QString& marked)
{
    WhisperEngine* engine = ctx_->engine;
    WhisperModelManager* models = ctx_->model_manager;
    // The task captures the pointers and copies of the options and the mark, not `this`, so it
    // touches no member of this object from the pool.
    return runner_->run([engine, models, options, only, marked, mark = load_mark_, abort = ctx_->shutdown_check()] {
        if (only) {
            // pick() can fall back to another model, so a result alone is not enough. If `only` is
            // one model and pick() answers with a second, the names differ and the task returns
            // false without loading.
            const std::optional<WhisperModelInfo> named = models->pick(*only);
            if (!named || named->name != *only)
                return false;
        }
        // Here, around the load alone: a load that ends in any other way than the
        // process dying (a stop at quit too) leaves no mark.
        if (!mark.begin(marked.toUtf8()))
            qWarning("Could not mark the load of %s as running", qPrintable(marked));
        // Declared before the load, so the mark is removed on the normal return and also when the
        // throw below leaves the task.
        const auto ended = qScopeGuard([&mark] { mark.end(); });
        const Outcome<QString> ready = engine->ensure_ready(options, abort);
        if (!ready && !ready.aborted())
            throw std::runtime_error(ready.error().toStdString());
        // An aborted load has no value and did not throw, so it gives false here, like a model
        // that is not there.
        return ready.has_value();
    });
}

void ModelSwitcher::_preload_ended(const QString& error)
{
    // Cleared first: select() below would otherwise only postpone the choice again.
    preloading_ = false;
    // The engine's status shows the failure as any load failure does; the error line
    // says why until something newer replaces it.
    if (!error.isEmpty())
        messages_->set_error(error);
    // A choice made meanwhile is taken now, in the order it was made.
    const std::optional<QString> chosen = std::exchange(chosen_while_preloading_, std::nullopt);
    if (!chosen)
        return;
    // select() announced this choice as loading when it postponed it, and would now return early
    // for the current model, so the end of loading has to be announced here.
    if (*chosen == preferred_model_name(ctx_->settings_store->state()))
        emit loading_changed(*chosen, false);  // what was preloaded already
    else
        select(*chosen);
}

// Saves the choice at once and loads it in the background; the outcome arrives later in
// _load_finished() or _load_failed(). One switch runs at a time, and a choice made during another
// switch is dropped, while one made during the preload is kept.
void ModelSwitcher::select(const QString& model_name)
{
    if (preloading_) {
        // A later choice overwrites an earlier one: after B and then C, only C is switched to when
        // the preload ends.
        chosen_while_preloading_ = model_name;
        emit loading_changed(model_name, true);
        return;
    }
    const SettingsState& settings = ctx_->settings_store->state();
    const QString current = preferred_model_name(settings);
    // Chosen again after its load ended the process: tried again, at the user's word.
    const bool retry = load_mark_.left_over().has_value();
    if (model_name == current && !loading_ && !retry)
        return;
    // Choosing the model that is being loaded is silent; only a different one gets the message.
    if (loading_) {
        if (*loading_ != model_name)
            messages_->show(QStringLiteral("Model switch already in progress."));
        return;
    }
    // Taken before the setting changes, since the callbacks need it to go back. On a retry it
    // equals the chosen model, so a revert then leaves the setting as it was.
    const QString previous = current;
    // Set before the signal and the settings change, so a call back into select() from either
    // finds a switch in progress.
    loading_ = model_name;
    emit loading_changed(model_name, true);
    ctx_->settings_store->set_preferred_model_name(model_name);
    messages_->show(QStringLiteral("%1 model selected. Preparing\u2026").arg(model_label_for(model_name)));

    WhisperLoadOptions options = load_options_for(settings);
    // Set explicitly, so the load aims at the chosen model whatever the options took from the
    // settings.
    options.preferred_model = model_name;
    // The model named, or none: the engine's fallback to another model is for jobs.
    _load(options, model_name, model_name)
        .on_done(this, [this, model_name, previous](bool ready) { _load_finished(model_name, ready, previous); })
        .on_failed(this, [this, model_name, previous](const QString& error) {
            _load_failed(model_name, previous, error);
        });
}

void ModelSwitcher::_load_finished(const QString& model_name, bool success, const QString& previous)
{
    // loading_ is still set while this signal goes out, so a slot that calls select() directly is
    // turned away.
    emit loading_changed(model_name, false);
    loading_.reset();
    if (success) {
        // Removes an error line that an earlier failed load may have left.
        messages_->set_error(QString());
        messages_->show(QStringLiteral("%1 model ready.").arg(model_label_for(model_name)));
    } else {
        _revert(previous, QStringLiteral("Model unavailable."), QStringLiteral("Model unavailable."));
    }
}

void ModelSwitcher::_load_failed(const QString& model_name, const QString& previous, const QString& error)
{
    emit loading_changed(model_name, false);
    loading_.reset();
    _revert(previous, QStringLiteral("Model load failed."),
            error.isEmpty() ? QStringLiteral("Model load failed.") : error);
}

// Puts back the setting and tells the user why. It starts no load of the previous model.
void ModelSwitcher::_revert(const QString& previous, const QString& helper_text, const QString& error_text)
{
    ctx_->settings_store->set_preferred_model_name(previous);
    messages_->set_error(error_text);
    messages_->show(helper_text, 0);
}

void ModelSwitcher::_connect_downloader()
{
    using Stage = ModelDownloadView::Stage;
    ModelDownloader* downloader = ctx_->model_downloader;
    connect(downloader, &ModelDownloader::size_known, this, [this](const QString& name, qint64 bytes) {
        _change_download(name, [bytes](ModelDownloadView& view) { view.size = bytes; });
    });
    connect(downloader, &ModelDownloader::progress, this, [this](const QString& name, qint64 received, qint64 total) {
        _change_download(name, [received, total](ModelDownloadView& view) {
            view.stage = Stage::Running;
            view.received = received;
            view.total = total;
            // A negative total means the length is not known. With 500 bytes received and a total
            // of -1, the view's total becomes -1 but its size keeps the last known value.
            if (total >= 0)
                view.size = total;
        });
    });
    connect(downloader, &ModelDownloader::failed, this, [this](const QString& name, const QString& error) {
        _change_download(name, [error](ModelDownloadView& view) {
            view.stage = Stage::Failed;
            view.error = error;
        });
    });
    connect(downloader, &ModelDownloader::cancelled, this, [this](const QString& name) {
        _change_download(name, [](ModelDownloadView& view) { view.stage = Stage::Offer; });
    });
    // The view returns to Offer just as after a cancel; what shows the model as installed is the
    // availability table, which is read again here.
    connect(downloader, &ModelDownloader::finished, this, [this](const QString& name) {
        _change_download(name, [](ModelDownloadView& view) { view.stage = Stage::Offer; });
        // The folder watcher says so too, a moment later.
        _refresh();
    });
}

void ModelSwitcher::start_download(const QString& name)
{
    // Running at once, so a second click cannot start it twice.
    _change_download(name, [](ModelDownloadView& view) {
        // The last known size serves as the total until the first progress signal, so a model of
        // 1000 bytes starts as 0 of 1000. The view changes before the downloader is called, so a
        // failure reported during start() still comes after Running.
        view.stage = ModelDownloadView::Stage::Running;
        view.received = 0;
        view.total = view.size;
    });
    ctx_->model_downloader->start(name);
}

void ModelSwitcher::cancel_download(const QString& name)
{
    // The view is not touched here; it changes when the downloader sends `cancelled`.
    ctx_->model_downloader->cancel(name);
}

// Looks up without inserting, so asking about a model leaves no entry. A name that is not in the
// catalogue either gets a default view.
ModelDownloadView ModelSwitcher::download(const QString& name) const
{
    if (const auto found = downloads_.constFind(name); found != downloads_.cend())
        return *found;
    ModelDownloadView view;
    if (const std::optional<SpeechModel> model = find_speech_model(name))
        view.size = model->size;
    return view;
}

template <typename Change> void ModelSwitcher::_change_download(const QString& name, Change change)
{
    // Starts from download(), because operator[] alone would insert a view without the catalogue's
    // size.
    if (!downloads_.contains(name))
        downloads_.insert(name, download(name));
    ModelDownloadView& view = downloads_[name];
    change(view);
    emit download_changed(name, view);
}

void ModelSwitcher::probe_missing()
{
    // Only once the user looks at the choices: the size of a missing model, as the
    // server tells it.
    QStringList names{DETECTOR_MODEL_NAME};
    for (const ModelOption& option : MODEL_OPTIONS)
        names << option.name;
    for (const QString& name : names) {
        // A name missing from the table counts as installed and is not asked about. probed_ is
        // never emptied, so a probe that brings no answer is not repeated while this object lives.
        if (!availability_.value(name, true) && !probed_.contains(name)) {
            probed_.insert(name);
            ctx_->model_downloader->probe(name);
        }
    }
}

}  // namespace ambrel
