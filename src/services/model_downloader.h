#pragma once

#include "catalogue/speech_models.h"
#include "services/model_file_check.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace ambrel {

// Where the catalogue's model files are downloaded from.
struct ModelDownloadSource {
    QUrl base;
    // Set by the user (a mirror): plain http is then accepted too.
    bool user_set = false;
};

// The models' standard public location, or the one AMBREL_MODEL_BASE_URL names.
ModelDownloadSource model_download_source();

// The most bytes a download of `file_name` may bring: the catalogue's size for it and
// a quarter more (a model replaced on the server may have grown), 4 GB for any other
// name or a size the catalogue does not know. A server that sends more, with or without a Content-Length, is cut off.
qint64 model_download_limit(const QString& file_name);

// Downloads catalogue models into the models folder, each into NAME.part beside
// its target, resumed with a Range request after an interruption or a restart; then
// ModelFileCheck checks the part file (the length and SHA-256 the server named, the
// ggml layout) and moves it into place. Data is taken from the network only as fast
// as it is written, and no further than model_download_limit. GUI thread (or any
// thread with an event loop); one download per name.
class ModelDownloader : public QObject {
    Q_OBJECT
public:
    ModelDownloader(QString models_dir, ModelDownloadSource source, QObject* parent = nullptr);
    // Stops running downloads and keeps their part files for a later resume.
    ~ModelDownloader() override;

    QUrl url_for(const QString& file_name) const;
    QString target_path(const QString& file_name) const;
    QString part_path(const QString& file_name) const;
    bool is_running(const QString& file_name) const;
    // Every later download's limit instead of model_download_limit's.
    void set_size_limit(qint64 bytes) { size_limit_ = bytes; }

    // Asks the server for the file's size (HEAD): size_known or probe_failed.
    void probe(const QString& file_name);
    // Starts or resumes a download: progress, then finished or failed. A whole model
    // in place is finished at once; one that fails ModelFileCheck is downloaded again.
    void start(const QString& file_name);
    // Stops a download and deletes its part file: cancelled.
    void cancel(const QString& file_name);

signals:
    void size_known(const QString& file_name, qint64 bytes);
    void probe_failed(const QString& file_name, const QString& error);
    // `total` is -1 until the server has named it.
    void progress(const QString& file_name, qint64 received, qint64 total);
    void finished(const QString& file_name, const QString& path);
    void failed(const QString& file_name, const QString& error);
    void cancelled(const QString& file_name);

private:
    struct Download;
    struct Probe;

    void _request(Download& download, const QUrl& url);
    void _on_headers(Download& download);
    void _on_data(Download& download);
    void _on_done(Download& download);
    void _verify(Download& download);
    void _fail(const QString& file_name, const QString& error, bool remove_part);
    // Fails the download, deleting its part file, when `bytes` exceed its limit.
    bool _over_limit(Download& download, qint64 bytes);
    // Takes the download out of the running ones, stops its transfer and closes its
    // part file, deleted when `remove_part`; null when it was not running.
    std::shared_ptr<Download> _end(const QString& file_name, bool remove_part);
    void _probe_request(const QString& file_name, const QUrl& url, int redirects, qint64 linked_size);
    // Opens the part file for writing; why not when it cannot.
    std::optional<QString> _open_part(Download& download);
    // The redirect's target when `reply` is one that may be followed; sets `error` otherwise.
    std::optional<QUrl> _redirect_target(QNetworkReply* reply, int redirects, QString& error) const;

    QString models_dir_;
    ModelDownloadSource source_;
    QNetworkAccessManager* network_;
    QHash<QString, std::shared_ptr<Download>> downloads_;
    std::optional<qint64> size_limit_;
};

}  // namespace ambrel
