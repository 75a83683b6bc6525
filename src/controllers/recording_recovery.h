#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace ambrel {

class ApplicationContext;
class TranscriptionJobs;

// Transcribes what earlier runs left unfinished in the cache folder (killed while
// recording, closed while transcribing, failed): queued like imports, oldest first,
// each one a microphone entry dated from when it was recorded. Without a speech
// model nothing is tried; the recordings wait until a model appears.
class RecordingRecovery : public QObject {
    Q_OBJECT
public:
    RecordingRecovery(ApplicationContext* ctx, TranscriptionJobs* jobs, QObject* parent = nullptr);

    // Looks now, and again each time a model appears where there was none. Only
    // the window that owns the cache folder's recordings calls this.
    void start();

private:
    void _on_models_changed();
    bool _model_available() const;
    void _recover();

    ApplicationContext* ctx_;
    TranscriptionJobs* jobs_;
    bool started_ = false;
    bool had_model_ = false;
    // Tried once per run: a failure waits for the next start.
    QSet<QString> tried_;
};

}  // namespace ambrel
