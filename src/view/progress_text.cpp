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

namespace ambrel {
namespace {

// Audio shorter than this is done in seconds: its percentage says enough.
constexpr qint64 POSITION_FROM_MS = 60'000;
// About three lines of the block's width.
constexpr qsizetype HEARD_CHARS = 180;

QString heard_tail(const QString& text)
{
    // A long job's text is only ever shown by its end.
    const bool cut = text.size() > 4 * HEARD_CHARS;
    const QString simplified = text.right(4 * HEARD_CHARS).simplified();
    if (!cut && simplified.size() <= HEARD_CHARS)
        return simplified;
    QString tail = simplified.right(HEARD_CHARS);
    // Never a word's cut end, unless the text has no spaces to cut at (as in
    // Chinese); never half a character.
    if (const qsizetype space = tail.indexOf(QLatin1Char(' ')); space >= 0 && space < HEARD_CHARS / 4)
        tail = tail.mid(space + 1);
    else if (!tail.isEmpty() && tail.front().isLowSurrogate())
        tail = tail.mid(1);
    return QStringLiteral("\u2026") + tail;
}

}  // namespace

ProgressView plan_progress(const JobProgress& progress, qint64 hint_ms, const QString& model_label,
                           const QString& heard)
{
    ProgressView view;
    const qint64 length_ms = progress.length_ms > 0 ? progress.length_ms : hint_ms;
    view.caption = progress_caption(length_ms, model_label);
    view.percent = clamp_percent(progress.fraction * 100.0);
    view.percent_label = percent_text(view.percent);
    if (length_ms >= POSITION_FROM_MS) {
        const double at = std::clamp(progress.fraction, 0.0, 1.0) * double(length_ms);
        view.position = QStringLiteral("%1 of %2").arg(format_duration(at), format_duration(double(length_ms)));
    }
    view.heard = heard_tail(heard);
    return view;
}

}  // namespace ambrel
