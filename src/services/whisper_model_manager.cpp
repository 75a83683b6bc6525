#include "services/whisper_model_manager.h"

#include "catalogue/detector_model.h"
#include "utils/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <filesystem>
#include <system_error>
#include <utility>

namespace ambrel {
namespace {

constexpr qint64 kCopyChunkBytes = 1 << 20;
// A model is copied under this suffix and renamed into place once complete, so an
// interrupted copy never looks like an installed model ("*.bin" does not match it).
const QString kPartialSuffix = QStringLiteral(".part");

// Model files of one directory (not its sub-directories), in listing order.
QList<WhisperModelInfo> list_models(const QString& dir, ModelLocation location)
{
    // No folder is no folder; QDir would take the empty path as the working directory.
    if (dir.isEmpty())
        return {};
    QDir::Filters filters = QDir::Files;
#ifndef Q_OS_WIN
    filters |= QDir::CaseSensitive;  // "*.bin" as the platform's own globbing matches it
#endif
    QList<WhisperModelInfo> models;
    const QFileInfoList entries =
        QDir(dir).entryInfoList({QStringLiteral("*.bin")}, filters, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // QDir::Files still lets through links to devices; a model is a regular file,
        // as in ensure_model's existence check.
        if (entry.isFile() && entry.fileName() != DETECTOR_MODEL_NAME) {
            models.append({entry.fileName(), entry.filePath(), location});
        }
    }
    return models;
}

bool is_bare_file_name(const QString& name)
{
    return QFileInfo(name).fileName() == name;
}

}  // namespace

WhisperModelManager::WhisperModelManager(const QString& models_dir, const QString& bundled_dir, QObject* parent)
    : QObject(parent), models_dir_(models_dir), bundled_dir_(bundled_dir)
{
    make_directory(models_dir_);
}

std::optional<QString> WhisperModelManager::detector_model() const
{
    return detector_model_in({models_dir_, bundled_dir_});
}

std::optional<QString> WhisperModelManager::detector_model_in(const QStringList& dirs)
{
    for (const QString& dir : dirs) {
        if (dir.isEmpty())
            continue;
        const QFileInfo file(QDir(dir).filePath(DETECTOR_MODEL_NAME));
        if (file.isFile())
            return file.filePath();
    }
    return std::nullopt;
}

QList<WhisperModelInfo> WhisperModelManager::available_models() const
{
    QList<WhisperModelInfo> models = list_models(models_dir_, ModelLocation::Installed);
    QSet<QString> installed;
    for (const WhisperModelInfo& model : models) {
        installed.insert(model.name);
    }
    for (const WhisperModelInfo& model : list_models(bundled_dir_, ModelLocation::Bundled)) {
        if (!installed.contains(model.name)) {
            models.append(model);
        }
    }
    return models;
}

std::optional<WhisperModelInfo> WhisperModelManager::pick(const std::optional<QString>& preferred) const
{
    const QList<WhisperModelInfo> models = available_models();
    if (preferred && !preferred->isEmpty()) {
        for (const WhisperModelInfo& model : models) {
            if (model.name == *preferred) {
                return model;
            }
        }
    }
    if (models.isEmpty()) {
        return std::nullopt;
    }
    return models.first();
}

void WhisperModelManager::watch_folders()
{
    if (watcher_) {
        return;
    }
    watcher_ = new QFileSystemWatcher(this);
    watcher_->setObjectName(QStringLiteral("models_watcher"));
    for (const QString& dir : {models_dir_, bundled_dir_}) {
        if (!dir.isEmpty() && QFileInfo(dir).isDir()) {
            watcher_->addPath(dir);
        }
    }
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &WhisperModelManager::models_changed);
}

std::optional<QString> WhisperModelManager::ensure_model(const std::optional<QString>& preferred,
                                                         const AbortCheck& abort_check)
{
    const bool has_preferred = preferred && !preferred->isEmpty();
    // The engine asks before every transcription: an installed preferred model costs
    // one existence check and no listing.
    if (has_preferred && is_bare_file_name(*preferred)) {
        const QString path = QDir(models_dir_).filePath(*preferred);
        if (QFileInfo(path).isFile()) {
            _set_state({WhisperModelKind::Ready, path, std::nullopt, std::nullopt});
            return path;
        }
    }

    const std::optional<WhisperModelInfo> target = pick(preferred);
    if (!target) {
        _set_state({WhisperModelKind::Failed, std::nullopt, QStringLiteral("No Whisper models available"),
                    std::nullopt});
        return std::nullopt;
    }
    if (target->location == ModelLocation::Installed) {
        _set_state({WhisperModelKind::Ready, target->path, std::nullopt, std::nullopt});
        return target->path;
    }

    _set_state({WhisperModelKind::Installing, std::nullopt, std::nullopt, target->name});
    const QString destination = QDir(models_dir_).filePath(target->name);
    _remove_partial_copies(target->name + kPartialSuffix);
    const CopyOutcome copied = _copy_model(target->path, destination, abort_check);
    if (copied.aborted) {
        _set_state({WhisperModelKind::Idle, std::nullopt, std::nullopt, std::nullopt});
        return std::nullopt;
    }
    if (copied.error) {
        _set_state({WhisperModelKind::Failed, std::nullopt, *copied.error, std::nullopt});
        return std::nullopt;
    }
    _set_state({WhisperModelKind::Ready, destination, std::nullopt, std::nullopt});
    return destination;
}

void WhisperModelManager::_set_state(WhisperModelState state)
{
    state_ = std::move(state);
    emit state_changed(state_);
}

void WhisperModelManager::_remove_partial_copies(const QString& keep) const
{
    // Leftovers of copies that never finished (a crash, a power cut); installs never
    // overlap. The copy about to be made truncates its own. Only shipped models'
    // copies: any other part file is a download waiting to be resumed.
    for (const WhisperModelInfo& shipped : list_models(bundled_dir_, ModelLocation::Bundled)) {
        const QString leftover = shipped.name + kPartialSuffix;
        if (leftover != keep)
            QFile::remove(QDir(models_dir_).filePath(leftover));
    }
}

WhisperModelManager::CopyOutcome WhisperModelManager::_copy_model(const QString& from, const QString& to,
                                                                  const AbortCheck& abort_check) const
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        return {source.errorString(), false};
    }
    const QString partial = to + kPartialSuffix;
    QFile destination(partial);
    if (!destination.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        return {destination.errorString(), false};
    }
    // From here on the partial file holds (part of) our bytes; any way out but the
    // rename removes it.
    auto give_up = [&](std::optional<QString> error, bool aborted) {
        destination.close();
        QFile::remove(partial);
        return CopyOutcome{std::move(error), aborted};
    };
    QByteArray chunk(kCopyChunkBytes, Qt::Uninitialized);
    for (;;) {
        if (abort_check && abort_check()) {
            return give_up(std::nullopt, true);
        }
        const qint64 read = source.read(chunk.data(), chunk.size());
        if (read < 0) {
            return give_up(source.errorString(), false);
        }
        if (read == 0) {
            break;
        }
        if (destination.write(chunk.constData(), read) != read) {
            return give_up(destination.errorString(), false);
        }
    }
    if (!destination.flush()) {
        return give_up(destination.errorString(), false);
    }
    destination.close();
    if (destination.error() != QFileDevice::NoError) {
        return give_up(destination.errorString(), false);
    }
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(partial).toStdString(), QFile::encodeName(to).toStdString(), error);
    if (error) {
        QFile::remove(partial);
        return {QString::fromLocal8Bit(error.message()), false};
    }
    return {};
}

}  // namespace ambrel
