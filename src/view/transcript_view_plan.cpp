/*
 * Works out what the transcript view shows and where its clicks and keys lead, as plain functions
 * that keep no state. A play position goes through place_at to a segment and word, and
 * segment_html marks that word. The links it writes come back on a click to seek_for_link, so both
 * must agree on the "s" and "w:N" forms.
 */
#include "view/transcript_view_plan.h"

#include "utils/formatting.h"

#include <QFileInfo>
#include <algorithm>

namespace ambrel {

PlayPlace place_at(const QList<TranscriptionSegment>& segments, qint64 position_ms)
{
    // Segments are in time order: the last one starting at or before the position.
    const auto after = std::upper_bound(segments.begin(), segments.end(), position_ms,
                                        [](qint64 at, const TranscriptionSegment& s) { return at < s.start_ms; });
    if (after == segments.begin())
        return {};
    const auto segment = after - 1;
    // The end is exclusive, and a pause between two segments belongs to neither.
    if (position_ms >= segment->end_ms)
        return {};
    PlayPlace place{int(segment - segments.begin()), -1};
    const QList<TranscriptionWord>& words = segment->words;
    const auto next_word = std::upper_bound(words.begin(), words.end(), position_ms,
                                            [](qint64 at, const TranscriptionWord& w) { return at < w.start_ms; });
    // Word ends are not consulted: with words starting at 0 and 420, position 400 still gives word
    // 0, even if it ended at 380. Before the first word starts, word stays -1.
    if (next_word != words.begin())
        place.word = int(next_word - words.begin()) - 1;
    return place;
}

QString speed_text(double speed)
{
    // The default number format drops trailing zeros, so 1.0 reads "1" and 1.5 stays "1.5".
    return QString::number(speed) + QStringLiteral("\u00d7");
}

qint64 stepped_position(qint64 position_ms, qint64 step_ms, qint64 duration_ms)
{
    // A negative duration counts as 0, since clamp needs its upper bound no lower than 0. Stepping
    // -5000 from 3000 gives 0.
    return std::clamp<qint64>(position_ms + step_ms, 0, std::max<qint64>(duration_ms, 0));
}

QString play_time_text(qint64 position_ms, qint64 duration_ms)
{
    return QStringLiteral("%1 / %2").arg(format_duration(double(position_ms)), format_duration(double(duration_ms)));
}

qint64 seek_for_link(const TranscriptionSegment& segment, const QString& link)
{
    if (link == QLatin1String("s"))
        return segment.start_ms;
    if (!link.startsWith(QLatin1String("w:")))
        return -1;
    bool number = false;
    const int index = link.mid(2).toInt(&number);
    // "w:", "w:x" and an index past the last word all end here, before the list is indexed.
    if (!number || index < 0 || index >= segment.words.size())
        return -1;
    return segment.words[index].start_ms;
}

namespace {

QString link_html(const QString& href, const QString& text, bool lit, const SegmentColors& colors)
{
    const QString style = lit ? QStringLiteral("color:%1;background-color:%2;text-decoration:none;")
                                    .arg(colors.lit_text.name(), colors.lit_background.name())
                              : QStringLiteral("color:%1;text-decoration:none;").arg(colors.text.name());
    // Escaping comes last, so it covers whatever wrappable returns. `href` and `style` go in as
    // they are and must hold no quotes.
    return QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>").arg(href, style, wrappable(text).toHtmlEscaped());
}

}  // namespace

QString segment_html(const TranscriptionSegment& segment, int lit, const SegmentColors& colors)
{
    // Without words there is nothing to mark, so `lit` is ignored.
    if (segment.words.isEmpty())
        return link_html(QStringLiteral("s"), segment.text.trimmed(), false, colors);
    QStringList parts;
    // The index in the link is the word's place in segment.words, the one seek_for_link looks up;
    // a `lit` of -1 marks none.
    for (int i = 0; i < segment.words.size(); ++i)
        parts << link_html(QStringLiteral("w:%1").arg(i), segment.words[i].text, i == lit, colors);
    return parts.join(QLatin1Char(' '));
}

int again_choice(const QList<AgainModel>& models, const std::optional<QString>& made_with)
{
    // Models are compared by file name, so a full path is cut down to its last part first.
    const QString own = made_with ? QFileInfo(*made_with).fileName() : QString();
    for (int i = 0; i < models.size(); ++i)
        if (models[i].name != own)
            return i;
    // A non-empty list gets here only when each model bears the entry's own name.
    return models.isEmpty() ? -1 : 0;
}

}  // namespace ambrel
