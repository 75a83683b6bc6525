/*
 * Words the caption and the percentage of a running job; percent_text expects a value from
 * clamp_percent, and turns 0 into 1 for the label alone.
 */
#include "view/progress_text.h"

#include "utils/formatting.h"

#include <algorithm>
#include <cmath>

namespace ambrel {

QString progress_caption(std::optional<qint64> duration_hint_ms, const QString& model_label)
{
    // A hint of 0 counts as unknown, like no hint.
    const QString clip = duration_hint_ms && *duration_hint_ms != 0
                             ? QStringLiteral("~") + format_duration(double(*duration_hint_ms))
                             : QStringLiteral("your clip");
    return QStringLiteral("Processing %1 with %2 model.").arg(clip, model_label);
}

int clamp_percent(double value)
{
    // std::clamp would let NaN through, and casting it to int is undefined. Clamping before the
    // cast keeps infinities in range too; 99.9 gives 99.
    if (std::isnan(value))
        return 0;
    return int(std::clamp(std::trunc(value), 0.0, 100.0));
}

QString percent_text(int clamped)
{
    return QStringLiteral("%1%").arg(clamped == 0 ? 1 : clamped);
}

}  // namespace ambrel
