/*
 * Turns the settings record into JSON text and back, and holds the live copy that setters change.
 * Bytes pass through parse_settings(), which ends in normalized_settings(); every setter passes
 * through _update(), which applies the same rules under mutex_, emits changed after unlocking and
 * restarts the write timer. The timer's timeout or flush() then ends in _persist(), which writes
 * the whole record. dirty_ links the two halves: a change sets it and only a write that succeeded
 * clears it. load() replaces the whole record, so it belongs before the first setter call.
 */
#include "stores/settings_store.h"

#include "catalogue/speech_models.h"
#include "catalogue/whisper_languages.h"
#include "stores/json_conversions.h"
#include "stores/json_text_writer.h"
#include "records/tags.h"

#include <QMutexLocker>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace ambrel {

namespace {

using namespace json_conversions;

// Both parse_settings() and settings_to_json() use these names, so changing one leaves the value
// in existing files unread and the setting at its fallback.
constexpr const char* kThreads = "whisper_threads";
constexpr const char* kModel = "preferred_model_name";
constexpr const char* kPrompt = "warmup_prompt";
constexpr const char* kDarkTheme = "use_dark_theme";
constexpr const char* kTranslate = "translate_to_english";
constexpr const char* kLive = "enable_live_transcription";
constexpr const char* kRecycleBin = "use_recycle_bin";
constexpr const char* kAudioSource = "audio_source";
constexpr const char* kAutoStop = "auto_stop_on_silence";
constexpr const char* kSilenceSeconds = "auto_stop_silence_seconds";
constexpr const char* kAutoStart = "auto_start_on_launch";
constexpr const char* kAutoCopy = "auto_copy_after_transcription";
constexpr const char* kLanguage = "language";
constexpr const char* kSkipSilence = "skip_silence";
constexpr const char* kDictationShortcut = "dictation_shortcut";
constexpr const char* kDictationMode = "dictation_mode";
constexpr const char* kKeepInTray = "keep_running_in_tray";
constexpr const char* kSubtitleLineChars = "subtitle_max_line_chars";
constexpr const char* kSubtitleCueSeconds = "subtitle_max_cue_seconds";

// An absent key gives false. The callers assign the result unconditionally, so for these flags a
// missing key overrides whatever the record was initialised with.
bool read_flag(const JsonValue& object, const char* key)
{
    const JsonValue* value = member(object, key);
    return value && truthy(*value);
}

}  // namespace

SettingsState normalized_settings(SettingsState state)
{
    state.whisper_threads = std::clamp(state.whisper_threads, 1, 8);
    state.preferred_model_name = model_name_or_default(state.preferred_model_name);
    const QString prompt = state.warmup_prompt.value_or(QString()).trimmed();
    state.warmup_prompt = prompt.isEmpty() ? std::nullopt : std::optional<QString>(prompt);
    state.auto_stop_silence_seconds = std::max(3, state.auto_stop_silence_seconds);
    // An unknown code means detection.
    if (state.language && !find_whisper_language(*state.language))
        state.language.reset();
    state.dictation_shortcut = state.dictation_shortcut.trimmed();
    // A reference, so both corrections land in state. In the cue test below NaN fails the
    // comparison with 0, while infinity passes it and is caught by isfinite().
    SubtitleLimits& subtitles = state.subtitle_limits;
    subtitles.max_line_chars = std::max(MIN_SUBTITLE_LINE_CHARS, subtitles.max_line_chars);
    // Unlike a short line, a cue of no time has no nearest usable length: the default.
    if (!(subtitles.max_cue_seconds > 0) || !std::isfinite(subtitles.max_cue_seconds))
        subtitles.max_cue_seconds = SubtitleLimits{}.max_cue_seconds;
    return state;
}

// Failure comes in two grades: a thread count or a truthy silence length that cannot be converted
// gives up the whole document, while any other odd member falls back on its own.
std::optional<SettingsState> parse_settings(const QByteArray& bytes)
{
    const std::optional<JsonValue> parsed = JsonValue::parse(bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const JsonValue& document = *parsed;

    SettingsState state;
    // An absent key keeps the record's own default. A number out of range is accepted here and
    // corrected at the end: 64 leaves this block as 64 and normalized_settings() makes it 8.
    if (const JsonValue* threads = member(document, kThreads)) {
        const std::optional<int> v = to_int(*threads);
        if (!v) return std::nullopt;
        state.whisper_threads = *v;
    }
    // A falsy or non-text name means the default model.
    const JsonValue* model = member(document, kModel);
    state.preferred_model_name = model && model->is_string() && truthy(*model) ? std::optional(model->string)
                                                                                : std::nullopt;
    // Anything but text is no prompt.
    const JsonValue* prompt = member(document, kPrompt);
    state.warmup_prompt = prompt && prompt->is_string() ? std::optional(prompt->string) : std::nullopt;
    state.use_dark_theme = read_flag(document, kDarkTheme);
    state.translate_to_english = read_flag(document, kTranslate);
    state.enable_live_transcription = read_flag(document, kLive);
    state.use_recycle_bin = read_flag(document, kRecycleBin);
    // Anything but a known tag means the microphone, as before the setting existed.
    if (const JsonValue* source = member(document, kAudioSource); source && source->is_string())
        state.audio_source = audio_source_from_tag(source->string).value_or(AudioSource::Microphone);
    state.auto_stop_on_silence = read_flag(document, kAutoStop);
    // A value that converts to 0 ("0", 0.5) means the default, as a falsy one does.
    if (const JsonValue* seconds = member(document, kSilenceSeconds); seconds && truthy(*seconds)) {
        const std::optional<int> v = to_int(*seconds);
        if (!v) return std::nullopt;
        // 0 keeps the default, but 1 or -5 is assigned here and raised to 3 by
        // normalized_settings().
        if (*v != 0) state.auto_stop_silence_seconds = *v;
    }
    state.auto_start_on_launch = read_flag(document, kAutoStart);
    state.auto_copy_after_transcription = read_flag(document, kAutoCopy);
    // Anything but text means detection, and is no reason to drop the other settings.
    const JsonValue* language = member(document, kLanguage);
    state.language = language && language->is_string() ? std::optional(language->string) : std::nullopt;
    // Files from before the setting existed get it on.
    const JsonValue* skip_silence = member(document, kSkipSilence);
    state.skip_silence = !skip_silence || truthy(*skip_silence);
    // Text only; anything else keeps the default key rather than turning dictation off.
    if (const JsonValue* shortcut = member(document, kDictationShortcut); shortcut && shortcut->is_string())
        state.dictation_shortcut = shortcut->string;
    if (const JsonValue* mode = member(document, kDictationMode); mode && mode->is_string())
        state.dictation_mode = dictation_mode_from_tag(mode->string).value_or(DictationMode::Toggle);
    state.keep_running_in_tray = read_flag(document, kKeepInTray);
    // As with the silence, a value that comes to 0 means the default; one that is no
    // number does too, and leaves the other settings as they are.
    if (const JsonValue* chars = member(document, kSubtitleLineChars); chars && truthy(*chars)) {
        if (const std::optional<int> v = to_int(*chars); v && *v != 0)
            state.subtitle_limits.max_line_chars = *v;
    }
    if (const JsonValue* seconds = member(document, kSubtitleCueSeconds); seconds && truthy(*seconds)) {
        if (const std::optional<double> v = to_real(*seconds); v && *v != 0)
            state.subtitle_limits.max_cue_seconds = *v;
    }
    return normalized_settings(std::move(state));
}

// Only the members listed here reach the file, so a key that parse_settings() does not know is
// gone after the next write. A new setting needs a line in both functions.
QByteArray settings_to_json(const SettingsState& state)
{
    JsonTextWriter out;
    out.begin_object();
    out.key(kThreads), out.value(state.whisper_threads);
    out.key(kModel), out.value(model_name_or_default(state.preferred_model_name));
    out.key(kPrompt), out.value(state.warmup_prompt);
    out.key(kDarkTheme), out.value(state.use_dark_theme);
    out.key(kTranslate), out.value(state.translate_to_english);
    out.key(kLive), out.value(state.enable_live_transcription);
    out.key(kRecycleBin), out.value(state.use_recycle_bin);
    out.key(kAudioSource), out.value(to_tag(state.audio_source));
    out.key(kAutoStop), out.value(state.auto_stop_on_silence);
    out.key(kSilenceSeconds), out.value(state.auto_stop_silence_seconds);
    out.key(kAutoStart), out.value(state.auto_start_on_launch);
    out.key(kAutoCopy), out.value(state.auto_copy_after_transcription);
    out.key(kLanguage), out.value(state.language);
    out.key(kSkipSilence), out.value(state.skip_silence);
    out.key(kDictationShortcut), out.value(state.dictation_shortcut);
    out.key(kDictationMode), out.value(to_tag(state.dictation_mode));
    out.key(kKeepInTray), out.value(state.keep_running_in_tray);
    out.key(kSubtitleLineChars), out.value(state.subtitle_limits.max_line_chars);
    out.key(kSubtitleCueSeconds), out.value(state.subtitle_limits.max_cue_seconds);
    out.end_object();
    return out.take();
}

// The record holds the defaults from the start, so state() and snapshot() can be used before
// load(); the file is not read here.
SettingsStore::SettingsStore(const QString& path, QObject* parent)
    : QObject(parent), state_(normalized_settings({})), file_(path)
{
}

SettingsState SettingsStore::snapshot() const
{
    // The returned copy is built before the lock's destructor runs, so no setter can change the
    // record halfway through it.
    QMutexLocker lock(&mutex_);
    return state_;
}

void SettingsStore::load()
{
    SettingsState loaded;
    {
        QMutexLocker lock(&mutex_);
        if (loaded_) return;
        const StoreFile::ReadResult read = file_.read();
        if (read.status == StoreFile::ReadStatus::Read) {
            if (std::optional<SettingsState> parsed = parse_settings(read.bytes)) {
                state_ = *parsed;
            } else {
                state_ = normalized_settings({});
                // This only sets a mark. The unusable file stays under its own name until the
                // first write, which moves it aside before the new content takes its place.
                file_.keep_before_next_write();
            }
        } else if (read.status == StoreFile::ReadStatus::Failed) {
            state_ = normalized_settings({});
            file_.keep_before_next_write();
        }
        loaded_ = true;
        loaded = state_;
    }
    // Emitted after the lock is released: QMutex is not recursive, and a directly connected slot
    // that calls snapshot() would otherwise deadlock.
    emit changed(loaded);
}

std::optional<QString> SettingsStore::flush()
{
    // The timer exists only after the first change. Stopping it keeps a pending timeout from
    // writing the same record a second time.
    if (write_timer_) write_timer_->stop();
    if (!dirty_) return std::nullopt;
    return _persist();
}

// The setters' common path. The lambda runs before this returns, which is why setters may capture
// their arguments by reference.
template <typename Apply>
void SettingsStore::_update(Apply apply)
{
    SettingsState current;
    {
        QMutexLocker lock(&mutex_);
        apply(state_);
        // Normalised before the lock is released, so snapshot() cannot see a raw value: a setter
        // passing 20 threads shows up as 8.
        state_ = normalized_settings(std::move(state_));
        current = state_;
    }
    emit changed(current);
    _schedule_write();
}

void SettingsStore::_schedule_write()
{
    dirty_ = true;
    if (!write_timer_) {
        write_timer_ = new QTimer(this);
        write_timer_->setObjectName(QStringLiteral("settings_write_timer"));
        write_timer_->setSingleShot(true);
        write_timer_->setInterval(WRITE_DELAY_MS);
        connect(write_timer_, &QTimer::timeout, this, [this] { _persist(); });
    }
    // Starting a running timer begins its interval anew: changes at 0, 200 and 400 ms lead to one
    // write at about 700 ms.
    write_timer_->start();
}

// StoreFile relies on the caller's lock, so the write happens with mutex_ held and a snapshot() on
// another thread waits until the file is done.
std::optional<QString> SettingsStore::_persist()
{
    std::optional<QString> error;
    {
        QMutexLocker lock(&mutex_);
        error = file_.write(settings_to_json(state_));
        // A failed write leaves the record dirty, so flush() tries again; the timer is not
        // restarted for it.
        dirty_ = error.has_value();
    }
    if (error) emit write_failed(*error);
    return error;
}

void SettingsStore::set_flag(SettingsFlag member, bool value)
{
    _update([member, value](SettingsState& s) { s.*member = value; });
}

void SettingsStore::set_whisper_threads(int value)
{
    _update([value](SettingsState& s) { s.whisper_threads = value; });
}

void SettingsStore::set_preferred_model_name(const std::optional<QString>& name)
{
    _update([&name](SettingsState& s) { s.preferred_model_name = name; });
}

void SettingsStore::set_warmup_prompt(const std::optional<QString>& prompt)
{
    _update([&prompt](SettingsState& s) { s.warmup_prompt = prompt; });
}

void SettingsStore::set_auto_stop_silence_seconds(int value)
{
    _update([value](SettingsState& s) { s.auto_stop_silence_seconds = value; });
}

void SettingsStore::set_dictation_shortcut(const QString& shortcut)
{
    _update([&shortcut](SettingsState& s) { s.dictation_shortcut = shortcut; });
}

void SettingsStore::set_dictation_mode(DictationMode mode)
{
    _update([mode](SettingsState& s) { s.dictation_mode = mode; });
}

void SettingsStore::set_audio_source(AudioSource source)
{
    _update([source](SettingsState& s) {
        // The computer is often quiet between sounds; auto-stop would end such a recording
        // at the first pause.
        if (source == AudioSource::System && s.audio_source != AudioSource::System)
            s.auto_stop_on_silence = false;
        // Assigned last, because the test above needs the source in force until now. Going back to
        // the microphone does not turn auto-stop on again.
        s.audio_source = source;
    });
}

void SettingsStore::set_subtitle_limits(const SubtitleLimits& limits)
{
    _update([&limits](SettingsState& s) { s.subtitle_limits = limits; });
}

// An unknown code is not reported; normalisation turns it into none, and changed is emitted all
// the same.
void SettingsStore::set_language(const std::optional<QString>& code)
{
    _update([&code](SettingsState& s) { s.language = code; });
}

}  // namespace ambrel
