#pragma once

#include "records/settings_state.h"
#include "stores/store_file.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <optional>

class QTimer;

namespace ambrel {

// The rules every value keeps, from the file and from a setter alike: 1 to 8
// threads, at least 3 seconds of silence, a trimmed prompt or none, a language code
// the recogniser knows or none, a model name, the default one when none is named,
// a trimmed dictation key (whoever binds it says whether it can be bound), subtitle
// lines of at least MIN_SUBTITLE_LINE_CHARS characters, and subtitle cues of more
// than 0 seconds (the default in place of any other).
SettingsState normalized_settings(SettingsState state);

// The record held by a settings file's bytes, through normalized_settings(), or
// nothing when a member cannot be converted or the text is no JSON object.
std::optional<SettingsState> parse_settings(const QByteArray& bytes);
// The file's text for a record.
QByteArray settings_to_json(const SettingsState& state);

// Holds the application's one SettingsState, keeps it to normalized_settings(),
// announces every change and writes "settings.json" 300 ms after changes stop.
//
// Setters, load() and flush() run on the GUI thread; other threads read the
// record through snapshot() only.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    static constexpr int WRITE_DELAY_MS = 300;

    explicit SettingsStore(const QString& path, QObject* parent = nullptr);

    // The live record; for the GUI thread, the only thread that changes it.
    const SettingsState& state() const { return state_; }
    // A copy taken under the lock; safe from any thread.
    SettingsState snapshot() const;

    // Reads the file the first time (later calls do nothing), then emits changed.
    // Never writes.
    void load();

    // Writes a change still waiting for its timer (or one whose write failed) at
    // once; called when the application quits. Returns the error text, absent
    // when there was nothing to write or the write succeeded.
    std::optional<QString> flush();

    void set_whisper_threads(int value);
    // Any field that is on or off (settings_switches() and the tray's).
    void set_flag(SettingsFlag member, bool value);
    void set_preferred_model_name(const std::optional<QString>& name);
    void set_warmup_prompt(const std::optional<QString>& prompt);
    void set_auto_stop_silence_seconds(int value);
    void set_language(const std::optional<QString>& code);
    void set_dictation_shortcut(const QString& shortcut);
    void set_dictation_mode(DictationMode mode);
    // Switching to AudioSource::System also turns auto-stop on silence off; the user
    // may turn it on again, and choosing System again leaves it as it is.
    void set_audio_source(AudioSource source);
    void set_subtitle_limits(const SubtitleLimits& limits);

signals:
    // Once from load() and once per setter call, also when nothing changed.
    void changed(const ambrel::SettingsState& state);
    // A write failed; the record keeps the change and the next change (or
    // flush()) writes the whole record again.
    void write_failed(const QString& error);

private:
    template <typename Apply>
    void _update(Apply apply);
    void _schedule_write();
    std::optional<QString> _persist();

    mutable QMutex mutex_;
    SettingsState state_;
    StoreFile file_;
    QTimer* write_timer_ = nullptr;
    bool loaded_ = false;
    bool dirty_ = false;
};

}  // namespace ambrel
