/*
 * Turns enum values into text tags and, for the four kinds that have a reader here, tags back into
 * values. Both directions hold no state, and overloads pick the writer by enum type. A tag and its
 * reader must change together, or text already stored no longer reads back.
 */
#include "records/tags.h"

namespace ambrel {

QString to_tag(RecordingKind kind)
{
    // Anything but Recording gives "idle", so a third enumerator would silently share that tag.
    return kind == RecordingKind::Recording ? QStringLiteral("recording") : QStringLiteral("idle");
}

QString to_tag(EntrySource source)
{
    return source == EntrySource::Import ? QStringLiteral("import") : QStringLiteral("microphone");
}

QString to_tag(EntryState state)
{
    return state == EntryState::Trashed ? QStringLiteral("trashed") : QStringLiteral("active");
}

QString to_tag(ModelLocation location)
{
    return location == ModelLocation::Bundled ? QStringLiteral("bundled") : QStringLiteral("installed");
}

QString to_tag(WhisperRuntimeKind kind)
{
    // With no default case, compilers can warn when a new enumerator has no tag.
    switch (kind) {
    case WhisperRuntimeKind::Idle: return QStringLiteral("idle");
    case WhisperRuntimeKind::Initializing: return QStringLiteral("initializing");
    case WhisperRuntimeKind::Ready: return QStringLiteral("ready");
    case WhisperRuntimeKind::Error: return QStringLiteral("error");
    case WhisperRuntimeKind::Unsupported: return QStringLiteral("unsupported");
    }
    // Reached only by a value outside the enumerators; the result is a null string.
    return {};
}

QString to_tag(LiveKind kind)
{
    switch (kind) {
    case LiveKind::Idle: return QStringLiteral("idle");
    case LiveKind::Running: return QStringLiteral("running");
    case LiveKind::Error: return QStringLiteral("error");
    }
    return {};
}

QString to_tag(DictationMode mode)
{
    return mode == DictationMode::Hold ? QStringLiteral("hold") : QStringLiteral("toggle");
}

std::optional<DictationMode> dictation_mode_from_tag(const QString& tag)
{
    // The match is exact and case-sensitive: "hold" gives Hold, while "Hold" or an empty tag gives
    // nothing, leaving the fallback to the caller.
    if (tag == QLatin1String("toggle")) return DictationMode::Toggle;
    if (tag == QLatin1String("hold")) return DictationMode::Hold;
    return std::nullopt;
}

QString to_tag(AudioSource source)
{
    // AudioRecorder indexes a three-element array by this enum, so a fourth source needs more
    // there than a tag.
    switch (source) {
    case AudioSource::Microphone: return QStringLiteral("microphone");
    case AudioSource::System: return QStringLiteral("system");
    case AudioSource::Both: return QStringLiteral("both");
    }
    return {};
}

std::optional<AudioSource> audio_source_from_tag(const QString& tag)
{
    if (tag == QLatin1String("microphone")) return AudioSource::Microphone;
    if (tag == QLatin1String("system")) return AudioSource::System;
    if (tag == QLatin1String("both")) return AudioSource::Both;
    return std::nullopt;
}

std::optional<EntrySource> entry_source_from_tag(const QString& tag)
{
    // "microphone" is also an AudioSource tag, so a tag alone does not tell its kind.
    if (tag == QLatin1String("microphone")) return EntrySource::Microphone;
    if (tag == QLatin1String("import")) return EntrySource::Import;
    return std::nullopt;
}

std::optional<EntryState> entry_state_from_tag(const QString& tag)
{
    if (tag == QLatin1String("active")) return EntryState::Active;
    if (tag == QLatin1String("trashed")) return EntryState::Trashed;
    return std::nullopt;
}

}  // namespace ambrel
