#pragma once

#include <QMetaType>
#include <QString>
#include <future>
#include <optional>

namespace ambrel {

// A finished recording as the recorder hands it over. Its WAV file may still be
// being written when this is returned: wait on `written` before reading it.
struct StoppedRecording {
    QString file_path;
    qint64 duration_ms = 0;
    // Ready once the writer has written every block and fixed the header; holds the
    // write error's text when the disk refused some of the audio.
    std::shared_future<std::optional<QString>> written;
};

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::StoppedRecording)
