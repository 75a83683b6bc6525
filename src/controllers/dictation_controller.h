#pragma once

#include "records/settings_state.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace ambrel {

class ApplicationContext;
class DictationKeys;
class RecordingController;
class StatusMessages;
class TextInserter;
class TranscriptionJobs;
struct TranscriptionReport;

// Dictation from anywhere: the global key starts a recording and stops it (a second
// press, or letting go in "hold" mode), and the transcript is put into the window
// that had the focus when it started. The entry goes to the history as any
// recording's does. A start that cannot happen, or text that cannot be put in
// place, is said once through `problem`; nothing is typed then.
class DictationController : public QObject {
    Q_OBJECT
public:
    // Words from a dictation into the same window this soon after the last one are
    // set apart by a space.
    static constexpr qint64 JOIN_WITHIN_MS = 60000;

    DictationController(ApplicationContext* ctx, RecordingController* recording, TranscriptionJobs* jobs,
                        StatusMessages* messages, DictationKeys* keys, TextInserter* inserter,
                        QObject* parent = nullptr);

    // Starts dictation, or stops the running one (the tray's and the command line's
    // way, whatever the mode).
    void toggle();
    bool dictating() const { return recording_file_.has_value(); }

    // Milliseconds on a steady clock; tests set their own.
    void set_clock(std::function<qint64()> now_ms) { now_ms_ = std::move(now_ms); }

signals:
    // Why dictation did not start or its text did not arrive; for the tray.
    void problem(const QString& text);
    void dictating_changed(bool dictating);
    // The key's binding: absent when bound or off, else why not.
    void shortcut_problem_changed(const std::optional<QString>& problem);

private:
    void _on_settings(const SettingsState& settings);
    void _on_recording_changed(bool recording);
    void _on_pressed();
    void _on_released();
    void _start();
    void _stop();
    void _on_job_ended(const TranscriptionReport& report);
    void _insert(const QString& text);
    void _fail(const QString& text);

    ApplicationContext* ctx_;
    RecordingController* recording_;
    TranscriptionJobs* jobs_;
    StatusMessages* messages_;
    DictationKeys* keys_;
    TextInserter* inserter_;
    std::optional<QString> bound_shortcut_;
    DictationMode mode_ = DictationMode::Toggle;

    // The running dictation's recording, and then its job's file.
    std::optional<QString> recording_file_;
    std::optional<QString> job_file_;
    std::optional<quint64> target_;
    struct LastInsert {
        std::optional<quint64> window;
        qint64 at_ms;
    };
    std::optional<LastInsert> last_;
    std::function<qint64()> now_ms_;
};

}  // namespace ambrel
