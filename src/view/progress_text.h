#pragma once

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

}  // namespace ambrel
