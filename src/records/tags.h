#pragma once

#include "records/live_transcription_state.h"
#include "records/recording_state.h"
#include "records/settings_state.h"
#include "records/transcription_entry.h"
#include "records/whisper_model_info.h"
#include "records/whisper_runtime_status.h"

#include <QString>
#include <optional>

// The exact text tags of the closed kinds, as stored in JSON and compared by the window.
namespace ambrel {

QString to_tag(RecordingKind kind);
QString to_tag(EntrySource source);
QString to_tag(EntryState state);
QString to_tag(ModelLocation location);
QString to_tag(WhisperRuntimeKind kind);
QString to_tag(LiveKind kind);
QString to_tag(DictationMode mode);
QString to_tag(AudioSource source);

std::optional<EntrySource> entry_source_from_tag(const QString& tag);
std::optional<EntryState> entry_state_from_tag(const QString& tag);
std::optional<DictationMode> dictation_mode_from_tag(const QString& tag);
std::optional<AudioSource> audio_source_from_tag(const QString& tag);

}  // namespace ambrel
