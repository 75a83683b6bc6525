#pragma once

#include "services/transcription_job.h"

#include <QString>
#include <optional>

namespace ambrel {

// "Processing ~0:07 with average model." for a clip of known length, else
// "Processing your clip with average model."; `model_label` as the option names it.
QString progress_caption(std::optional<qint64> duration_hint_ms, const QString& model_label);
// A progress value as the bar shows it: its whole part, within 0…100.
int clamp_percent(double value);
// What the percentage label says: a started job never reads "0%".
QString percent_text(int clamped);

// What the progress block shows of a running job.
struct ProgressView {
    QString caption;
    int percent = 0;  // the bar's value, 0…100
    QString percent_label;
    // "12:30 of 58:00": how far into audio of a minute or more; else empty.
    QString position;
    // The end of the text heard so far, or empty.
    QString heard;
};

// The job's state as the block shows it. `hint_ms` is the length known when it
// started (a recording's), 0 when none; the audio's own length wins once known.
ProgressView plan_progress(const JobProgress& progress, qint64 hint_ms, const QString& model_label,
                           const QString& heard);

}  // namespace ambrel
