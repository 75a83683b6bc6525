#include "services/model_downloader.h"

#include "catalogue/detector_model.h"
#include "services/http_reply.h"
#include "utils/formatting.h"
#include "utils/task_runner.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ambrel {
namespace {

const QString kPartSuffix = QStringLiteral(".part");
constexpr int kMaxRedirects = 10;
// Reconnections after a dropped connection, each resuming where the last ended.
constexpr int kMaxResumes = 5;
// Without a byte for this long, a transfer counts as dropped.
constexpr int kTransferTimeoutMs = 60000;
// Room left on the disk beyond the file itself.
constexpr qint64 kDiskMargin = 16 * 1024 * 1024;
// What the network layer may hold unread; beyond it, it stops reading the socket
// until the part file has taken the data, so a fast server cannot fill the memory.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
// The limit for a file the catalogue does not know.
constexpr qint64 kUnknownModelLimit = qint64(4) << 30;

QByteArray user_agent()
{
    return QByteArrayLiteral("Ambrel/" AMBREL_VERSION);
}

}  // namespace

qint64 model_download_limit(const QString& file_name)
{
    if (const std::optional<SpeechModel> model = find_speech_model(file_name); model && model->size >= 0)
        return model->size + model->size / 4;
    if (file_name == DETECTOR_MODEL_NAME)
        return DETECTOR_MODEL_BYTES + DETECTOR_MODEL_BYTES / 4;
    return kUnknownModelLimit;
}

ModelDownloadSource model_download_source()
{
    const QString mirror = qEnvironmentVariable("AMBREL_MODEL_BASE_URL");
    if (!mirror.isEmpty())
        return {QUrl(mirror), true};
    return {QUrl(QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/main")), false};
}

struct ModelDownloader::Download {
    QString name;
    QPointer<QNetworkReply> reply;
    QString part_path;
    QFile part;  // opened on part_path
    qint64 received = 0;  // bytes in the part file
    qint64 total = -1;    // the file's announced length
    qint64 limit = 0;     // the most bytes the part file may reach
    std::optional<QByteArray> sha256;
    int redirects = 0;
    int resumes = 0;
    bool restarted_without_range = false;
    bool body_accepted = false;  // this response's body belongs in the part file
    qint64 received_this_attempt = 0;
};

ModelDownloader::ModelDownloader(QString models_dir, ModelDownloadSource source, QObject* parent)
    : QObject(parent),
      models_dir_(std::move(models_dir)),
      source_(std::move(source)),
      network_(new QNetworkAccessManager(this))
{
}

ModelDownloader::~ModelDownloader()
{
    // The part files stay for a later resume.
    for (const auto& download : std::as_const(downloads_)) {
        if (download->reply) {
            download->reply->disconnect(this);
            download->reply->abort();
        }
        download->part.close();
    }
}

QUrl ModelDownloader::url_for(const QString& file_name) const
{
    // Published apart from the Whisper models; a mirror holds them all side by side.
    if (!source_.user_set) {
        if (file_name == DETECTOR_MODEL_NAME)
            return QUrl(DETECTOR_MODEL_URL);
        if (const std::optional<SpeechModel> model = find_speech_model(file_name); model && !model->url.isEmpty())
            return QUrl(model->url);
    }
    QUrl url = source_.base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + file_name);
    return url;
}

QString ModelDownloader::target_path(const QString& file_name) const
{
    return QDir(models_dir_).filePath(file_name);
}

QString ModelDownloader::part_path(const QString& file_name) const
{
    return target_path(file_name) + kPartSuffix;
}

bool ModelDownloader::is_running(const QString& file_name) const
{
    return downloads_.contains(file_name);
}

std::optional<QUrl> ModelDownloader::_redirect_target(QNetworkReply* reply, int redirects, QString& error) const
{
    const QUrl location = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location").trimmed()));
    if (!location.isValid() || reply->rawHeader("Location").isEmpty()) {
        error = QStringLiteral("The server sent a redirect without a valid address.");
        return std::nullopt;
    }
    if (redirects >= kMaxRedirects) {
        error = QStringLiteral("The server redirected more than %1 times.").arg(kMaxRedirects);
        return std::nullopt;
    }
    if (!redirect_allowed(reply->url(), location, source_.user_set)) {
        error = QStringLiteral("Refused to follow a redirect to %1: only https is accepted.").arg(location.toString());
        return std::nullopt;
    }
    return location;
}

void ModelDownloader::probe(const QString& file_name)
{
    _probe_request(file_name, url_for(file_name), 0, -1);
}

void ModelDownloader::_probe_request(const QString& file_name, const QUrl& url, int redirects, qint64 linked_size)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("User-Agent", user_agent());
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = network_->head(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, file_name, redirects, linked_size] {
        reply->deleteLater();
        const int status = status_of(reply);
        // The standard host names the file's size on its redirect; the target then
        // only answers for itself.
        qint64 size = header_number(reply, "X-Linked-Size").value_or(linked_size);
        if (is_redirect(status)) {
            QString error;
            if (const auto next = _redirect_target(reply, redirects, error))
                _probe_request(file_name, *next, redirects + 1, size);
            else
                emit probe_failed(file_name, error);
            return;
        }
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            emit probe_failed(file_name, reply->errorString());
            return;
        }
        if (status != 200) {
            emit probe_failed(file_name, status_text(reply));
            return;
        }
        if (size < 0)
            size = header_number(reply, "Content-Length").value_or(-1);
        if (size < 0)
            emit probe_failed(file_name, QStringLiteral("The server did not name the file's size."));
        else
            emit size_known(file_name, size);
    });
}

void ModelDownloader::start(const QString& file_name)
{
    if (downloads_.contains(file_name))
        return;
    // A model cut short by an earlier download (or a copy) is fetched again, and the
    // rename at the end replaces it.
    if (QFile::exists(target_path(file_name))
        && !ModelFileCheck(file_name, -1, std::nullopt).check(target_path(file_name))) {
        emit finished(file_name, target_path(file_name));
        return;
    }
    auto download = std::make_shared<Download>();
    download->name = file_name;
    download->limit = size_limit_.value_or(model_download_limit(file_name));
    download->part_path = part_path(file_name);
    download->received = QFileInfo(download->part_path).size();
    downloads_.insert(file_name, download);
    _request(*download, url_for(file_name));
}

void ModelDownloader::cancel(const QString& file_name)
{
    if (_end(file_name, true))
        emit cancelled(file_name);
}

void ModelDownloader::_request(Download& download, const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("User-Agent", user_agent());
    request.setTransferTimeout(kTransferTimeoutMs);
    if (download.received > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(download.received) + '-');
    download.body_accepted = false;
    download.received_this_attempt = 0;
    QNetworkReply* reply = network_->get(request);
    reply->setReadBufferSize(kReadBufferBytes);
    download.reply = reply;
    const std::weak_ptr<Download> weak = downloads_.value(download.name);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, weak] {
        if (const auto d = weak.lock())
            _on_headers(*d);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, weak] {
        if (const auto d = weak.lock())
            _on_data(*d);
    });
    connect(reply, &QNetworkReply::finished, this, [this, weak, reply] {
        reply->deleteLater();
        if (const auto d = weak.lock(); d && d->reply == reply)
            _on_done(*d);
    });
}

void ModelDownloader::_on_headers(Download& download)
{
    QNetworkReply* reply = download.reply;
    const int status = status_of(reply);
    if (const auto sha = sha256_from_etag(reply->rawHeader("X-Linked-Etag")))
        download.sha256 = sha;
    if (const auto linked = header_number(reply, "X-Linked-Size"))
        download.total = *linked;
    if (status == 200) {
        // A server that ignores Range sends the whole file: start over.
        download.received = 0;
        if (download.total < 0)
            download.total = header_number(reply, "Content-Length").value_or(-1);
    } else if (status == 206) {
        const auto range = content_range(reply);
        if (!range || range->start != download.received) {
            download.received = 0;
            return;  // _on_done asks again for the whole file
        }
        if (download.total < 0)
            download.total = range->total;
    } else {
        return;
    }
    if (_over_limit(download, download.total))
        return;
    if (download.total >= 0) {
        const qint64 needed = download.total - download.received + kDiskMargin;
        const qint64 free = QStorageInfo(models_dir_).bytesAvailable();
        if (free >= 0 && free < needed) {
            const QString error = QStringLiteral("Not enough disk space for %1: %2 needed, %3 free.")
                                      .arg(download.name, format_megabytes(needed), format_megabytes(free));
            _fail(download.name, error, false);
            return;
        }
    }
    if (const std::optional<QString> error = _open_part(download)) {
        _fail(download.name, QStringLiteral("Could not write %1: %2").arg(download.part_path, *error), false);
        return;
    }
    download.body_accepted = true;
    emit progress(download.name, download.received, download.total);
}

void ModelDownloader::_on_data(Download& download)
{
    if (!download.body_accepted) {
        download.reply->readAll();
        return;
    }
    const QByteArray bytes = download.reply->readAll();
    if (_over_limit(download, download.received + bytes.size()))
        return;
    if (download.part.write(bytes) != bytes.size()) {
        _fail(download.name, QStringLiteral("Could not write %1: %2").arg(download.part_path,
                                                                          download.part.errorString()),
              false);
        return;
    }
    download.received += bytes.size();
    download.received_this_attempt += bytes.size();
    emit progress(download.name, download.received, download.total);
}

void ModelDownloader::_on_done(Download& download)
{
    QNetworkReply* reply = download.reply;
    if (download.body_accepted)
        _on_data(download);
    if (!downloads_.contains(download.name))
        return;  // failed while writing
    download.part.close();
    const int status = status_of(reply);

    if (is_redirect(status)) {
        QString error;
        if (const auto next = _redirect_target(reply, download.redirects, error)) {
            ++download.redirects;
            _request(download, *next);
        } else {
            _fail(download.name, error, false);
        }
        return;
    }
    // A range the server cannot serve (the part is longer than the file, say), or a
    // partial answer that does not continue the part: fetch the whole file once.
    if ((status == 416 || (status == 206 && !download.body_accepted)) && !download.restarted_without_range) {
        download.restarted_without_range = true;
        download.received = 0;
        QFile::remove(download.part_path);
        download.redirects = 0;
        _request(download, url_for(download.name));
        return;
    }
    if (status != 0 && status != 200 && status != 206) {
        _fail(download.name, status_text(reply), false);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Dropped: resume where the part file ends, from the original address, as
        // long as the connection keeps bringing data.
        if (download.received_this_attempt > 0 && download.resumes < kMaxResumes) {
            ++download.resumes;
            download.redirects = 0;
            _request(download, url_for(download.name));
            return;
        }
        _fail(download.name,
              QStringLiteral("The download of %1 was interrupted: %2").arg(download.name, reply->errorString()),
              false);
        return;
    }
    _verify(download);
}

void ModelDownloader::_verify(Download& download)
{
    const QString name = download.name;
    const QString part = download.part_path;
    const QString target = target_path(name);
    auto* runner = new TaskRunner(this);
    const auto checked = [this, runner, name, part, target](const std::optional<QString>& error) {
        runner->deleteLater();
        if (!downloads_.contains(name))
            return;  // cancelled meanwhile
        if (error) {
            _fail(name, *error, true);
            return;
        }
        // Here, not on the pool thread: a cancel that came during the check wins.
        if (const std::optional<QString> not_moved = ModelFileCheck::move_into_place(part, target)) {
            _fail(name, *not_moved, false);
            return;
        }
        downloads_.remove(name);
        emit finished(name, target);
    };
    runner->run([part, check = ModelFileCheck(name, download.total, download.sha256)] { return check.check(part); })
        .on_done(this, checked)
        .on_failed(this, [this, runner, name](const QString& message) {
            runner->deleteLater();
            _fail(name, message, true);
        });
}

std::optional<QString> ModelDownloader::_open_part(Download& download)
{
    // Never through a link, and only into a regular file of the user's: a planted
    // link would have the download append to, then replace, the file it names.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (download.received > 0 ? O_APPEND : O_TRUNC);
    const int fd = ::open(QFile::encodeName(download.part_path).constData(), flags, 0644);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return QStringLiteral("not a regular file of this user's");
    }
    // Unbuffered: each chunk goes to the file as it is taken from the network.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered
                                     | (download.received > 0 ? QIODevice::Append : QIODevice::Truncate);
    if (!download.part.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return download.part.errorString();
    }
    return std::nullopt;
}

void ModelDownloader::_fail(const QString& file_name, const QString& error, bool remove_part)
{
    if (_end(file_name, remove_part))
        emit failed(file_name, error);
}

bool ModelDownloader::_over_limit(Download& download, qint64 bytes)
{
    if (bytes <= download.limit)
        return false;
    // No part of such a file is worth keeping for a resume.
    _fail(download.name,
          QStringLiteral("The download of %1 exceeds its size limit of %2.")
              .arg(download.name, format_megabytes(download.limit)),
          true);
    return true;
}

std::shared_ptr<ModelDownloader::Download> ModelDownloader::_end(const QString& file_name, bool remove_part)
{
    const std::shared_ptr<Download> download = downloads_.take(file_name);
    if (!download)
        return nullptr;
    if (download->reply) {
        download->reply->disconnect(this);
        download->reply->abort();
        download->reply->deleteLater();
    }
    download->part.close();
    if (remove_part)
        QFile::remove(download->part_path);
    return download;
}

}  // namespace ambrel
