#include "services/whisper_model_manager.h"

#include "utils/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <utility>

namespace ambrel {
namespace {

constexpr qint64 kCopyChunkBytes = 1 << 20;

// Model files of one directory (not its sub-directories), in listing order.
QList<WhisperModelInfo> list_models(const QString& dir, ModelLocation location)
{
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
        if (entry.isFile()) {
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

std::optional<QString> WhisperModelManager::ensure_model(const std::optional<QString>& preferred)
{
    const bool has_preferred = preferred && !preferred->isEmpty();
    // The engine asks before every transcription: an installed preferred model costs
    // one existence check and no listing.
    if (has_preferred && is_bare_file_name(*preferred)) {
        const QString path = QDir(models_dir_).filePath(*preferred);
        if (QFileInfo(path).isFile()) {
            set_state_({WhisperModelKind::Ready, path, std::nullopt, std::nullopt});
            return path;
        }
    }

    const QList<WhisperModelInfo> models = available_models();
    std::optional<WhisperModelInfo> target;
    if (has_preferred) {
        for (const WhisperModelInfo& model : models) {
            if (model.name == *preferred) {
                target = model;
                break;
            }
        }
    }
    if (!target && !models.isEmpty()) {
        target = models.first();
    }
    if (!target) {
        set_state_({WhisperModelKind::Failed, std::nullopt, QStringLiteral("No Whisper models available"),
                    std::nullopt});
        return std::nullopt;
    }
    if (target->location == ModelLocation::Installed) {
        set_state_({WhisperModelKind::Ready, target->path, std::nullopt, std::nullopt});
        return target->path;
    }

    set_state_({WhisperModelKind::Installing, std::nullopt, std::nullopt, target->name});
    const QString destination = QDir(models_dir_).filePath(target->name);
    if (const std::optional<QString> error = copy_model_(target->path, destination)) {
        set_state_({WhisperModelKind::Failed, std::nullopt, *error, std::nullopt});
        return std::nullopt;
    }
    set_state_({WhisperModelKind::Ready, destination, std::nullopt, std::nullopt});
    return destination;
}

void WhisperModelManager::set_state_(WhisperModelState state)
{
    state_ = std::move(state);
    emit state_changed(state_);
}

std::optional<QString> WhisperModelManager::copy_model_(const QString& from, const QString& to) const
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        return source.errorString();
    }
    QFile destination(to);
    if (!destination.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        return destination.errorString();
    }
    // From here on the destination holds (part of) our bytes: a failure removes it,
    // because later calls take any file of that name as installed.
    auto fail = [&](const QString& error) {
        destination.close();
        QFile::remove(to);
        return std::optional<QString>(error);
    };
    QByteArray chunk(kCopyChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(chunk.data(), chunk.size());
        if (read < 0) {
            return fail(source.errorString());
        }
        if (read == 0) {
            break;
        }
        if (destination.write(chunk.constData(), read) != read) {
            return fail(destination.errorString());
        }
    }
    destination.close();
    if (destination.error() != QFileDevice::NoError) {
        return fail(destination.errorString());
    }
    return std::nullopt;
}

}  // namespace ambrel
