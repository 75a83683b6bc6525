#include "stores/settings_store.h"

#include "stores/json_conversions.h"
#include "stores/json_text_writer.h"
#include "catalogue/whisper_languages.h"

#include <QMutexLocker>
#include <QTimer>
#include <algorithm>

namespace ambrel {

namespace {

using namespace json_conversions;

constexpr const char* kThreads = "whisper_threads";
constexpr const char* kModel = "preferred_model_name";
constexpr const char* kPrompt = "warmup_prompt";
constexpr const char* kDarkTheme = "use_dark_theme";
constexpr const char* kTranslate = "translate_to_english";
constexpr const char* kLive = "enable_live_transcription";
constexpr const char* kRecycleBin = "use_recycle_bin";
constexpr const char* kAutoStop = "auto_stop_on_silence";
constexpr const char* kSilenceSeconds = "auto_stop_silence_seconds";
constexpr const char* kAutoStart = "auto_start_on_launch";
constexpr const char* kAutoCopy = "auto_copy_after_transcription";
constexpr const char* kLanguage = "language";

const JsonValue* member(const JsonValue& object, const char* key)
{
    return object.find(QLatin1StringView(key));
}

bool read_flag(const JsonValue& object, const char* key)
{
    const JsonValue* value = member(object, key);
    return value && truthy(*value);
}

}  // namespace

std::optional<SettingsState> parse_settings(const QByteArray& bytes)
{
    const std::optional<JsonValue> parsed = JsonValue::parse(bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const JsonValue& document = *parsed;

    SettingsState state;
    if (const JsonValue* threads = member(document, kThreads)) {
        const std::optional<int> v = to_int(*threads);
        if (!v) return std::nullopt;
        state.whisper_threads = *v;
    }
    // A falsy or non-text name means the default model.
    const JsonValue* model = member(document, kModel);
    state.preferred_model_name = model && model->is_string() && truthy(*model) ? model->string : DEFAULT_MODEL_NAME;
    // Taken as stored, untrimmed; anything but text is no prompt.
    const JsonValue* prompt = member(document, kPrompt);
    if (prompt && prompt->is_string()) state.warmup_prompt = prompt->string;
    state.use_dark_theme = read_flag(document, kDarkTheme);
    state.translate_to_english = read_flag(document, kTranslate);
    state.enable_live_transcription = read_flag(document, kLive);
    state.use_recycle_bin = read_flag(document, kRecycleBin);
    state.auto_stop_on_silence = read_flag(document, kAutoStop);
    // A value that converts to 0 ("0", 0.5) means the default too: written back as
    // 0 it would read as the default on the next start anyway.
    if (const JsonValue* seconds = member(document, kSilenceSeconds); seconds && truthy(*seconds)) {
        const std::optional<int> v = to_int(*seconds);
        if (!v) return std::nullopt;
        if (*v != 0) state.auto_stop_silence_seconds = *v;
    }
    state.auto_start_on_launch = read_flag(document, kAutoStart);
    state.auto_copy_after_transcription = read_flag(document, kAutoCopy);
    // Only a code the recogniser knows; anything else means detection, and is no
    // reason to drop the other settings.
    const JsonValue* language = member(document, kLanguage);
    if (language && language->is_string() && find_whisper_language(language->string))
        state.language = language->string;
    return state;
}

QByteArray settings_to_json(const SettingsState& state)
{
    JsonTextWriter out;
    out.begin_object();
    out.key(kThreads), out.value(state.whisper_threads);
    out.key(kModel), out.value(state.preferred_model_name.value_or(DEFAULT_MODEL_NAME));
    out.key(kPrompt), out.value(state.warmup_prompt);
    out.key(kDarkTheme), out.value(state.use_dark_theme);
    out.key(kTranslate), out.value(state.translate_to_english);
    out.key(kLive), out.value(state.enable_live_transcription);
    out.key(kRecycleBin), out.value(state.use_recycle_bin);
    out.key(kAutoStop), out.value(state.auto_stop_on_silence);
    out.key(kSilenceSeconds), out.value(state.auto_stop_silence_seconds);
    out.key(kAutoStart), out.value(state.auto_start_on_launch);
    out.key(kAutoCopy), out.value(state.auto_copy_after_transcription);
    out.key(kLanguage), out.value(state.language);
    out.end_object();
    return out.take();
}

SettingsStore::SettingsStore(const QString& path, QObject* parent) : QObject(parent), file_(path) {}

SettingsState SettingsStore::snapshot() const
{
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
                state_ = SettingsState{};
                file_.keep_before_next_write();
            }
        } else if (read.status == StoreFile::ReadStatus::Failed) {
            state_ = SettingsState{};
            file_.keep_before_next_write();
        }
        loaded_ = true;
        loaded = state_;
    }
    emit changed(loaded);
}

std::optional<QString> SettingsStore::flush()
{
    if (write_timer_) write_timer_->stop();
    if (!dirty_) return std::nullopt;
    return _persist();
}

template <typename Apply>
void SettingsStore::_update(Apply apply)
{
    SettingsState current;
    {
        QMutexLocker lock(&mutex_);
        apply(state_);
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
    write_timer_->start();
}

std::optional<QString> SettingsStore::_persist()
{
    std::optional<QString> error;
    {
        QMutexLocker lock(&mutex_);
        error = file_.write(settings_to_json(state_));
        dirty_ = error.has_value();
    }
    if (error) emit write_failed(*error);
    return error;
}

void SettingsStore::set_whisper_threads(int value)
{
    _update([value](SettingsState& s) { s.whisper_threads = std::clamp(value, 1, 8); });
}

void SettingsStore::set_preferred_model_name(const std::optional<QString>& name)
{
    _update([&name](SettingsState& s) {
        s.preferred_model_name = name && !name->isEmpty() ? *name : DEFAULT_MODEL_NAME;
    });
}

void SettingsStore::set_warmup_prompt(const std::optional<QString>& prompt)
{
    _update([&prompt](SettingsState& s) {
        const QString trimmed = prompt ? prompt->trimmed() : QString();
        s.warmup_prompt = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    });
}

void SettingsStore::set_use_dark_theme(bool value)
{
    _update([value](SettingsState& s) { s.use_dark_theme = value; });
}

void SettingsStore::set_translate_to_english(bool value)
{
    _update([value](SettingsState& s) { s.translate_to_english = value; });
}

void SettingsStore::set_enable_live_transcription(bool value)
{
    _update([value](SettingsState& s) { s.enable_live_transcription = value; });
}

void SettingsStore::set_use_recycle_bin(bool value)
{
    _update([value](SettingsState& s) { s.use_recycle_bin = value; });
}

void SettingsStore::set_auto_stop_on_silence(bool value)
{
    _update([value](SettingsState& s) { s.auto_stop_on_silence = value; });
}

void SettingsStore::set_auto_stop_silence_seconds(int value)
{
    _update([value](SettingsState& s) { s.auto_stop_silence_seconds = std::max(3, value); });
}

void SettingsStore::set_auto_start_on_launch(bool value)
{
    _update([value](SettingsState& s) { s.auto_start_on_launch = value; });
}

void SettingsStore::set_auto_copy_after_transcription(bool value)
{
    _update([value](SettingsState& s) { s.auto_copy_after_transcription = value; });
}

void SettingsStore::set_language(const std::optional<QString>& code)
{
    // An unknown code is stored as detection, as reading would take it.
    _update([&code](SettingsState& s) {
        s.language = code && find_whisper_language(*code) ? code : std::nullopt;
    });
}

}  // namespace ambrel
