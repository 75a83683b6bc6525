/*
 * Chooses the live card's text and look from the setting, the live state and whether a recording
 * runs. The checks go in order of precedence: a disabled preview hides even an error, and an error
 * hides any text. Text shows only while the state is running and not empty; otherwise one of two
 * placeholders does.
 */
#include "view/live_card_view.h"

namespace ambrel {

namespace {

QString newest_words(const QString& text)
{
    if (text.size() <= LIVE_CARD_MAX_CHARS)
        return text;
    qsizetype from = text.size() - LIVE_CARD_MAX_CHARS;
    // From the next word's start; a tail that is one long word is cut inside it.
    const qsizetype blank = text.indexOf(QLatin1Char(' '), from);
    // With 400 characters `from` is 80; a blank at 84 moves it to 85, leaving 315 characters after
    // the ellipsis. A blank that is the very last character is passed over, since nothing would
    // follow it.
    if (blank >= 0 && blank + 1 < text.size())
        from = blank + 1;
    return QStringLiteral("\u2026") + text.mid(from);
}

}  // namespace

LiveCardView plan_live_card(bool enabled, const LiveTranscriptionState& state, bool recording)
{
    using Look = LiveCardView::Look;
    if (!enabled)
        return {QStringLiteral("Live transcription disabled."), Look::Placeholder};
    if (state.kind == LiveKind::Error)
        return {state.reason && !state.reason->isEmpty() ? *state.reason : QStringLiteral("Live transcription error"),
                Look::Error};
    if (state.kind == LiveKind::Running && !state.text.isEmpty())
        return {newest_words(state.text), Look::Text};
    return {recording ? QStringLiteral("Say something to see live text appear.")
                      : QStringLiteral("Tap transcribe to view live transcription here."),
            Look::Placeholder};
}

}  // namespace ambrel
