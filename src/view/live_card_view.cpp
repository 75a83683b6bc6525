#include "view/live_card_view.h"

namespace ambrel {

LiveCardView plan_live_card(bool enabled, const LiveTranscriptionState& state, bool recording)
{
    using Look = LiveCardView::Look;
    if (!enabled)
        return {QStringLiteral("Live transcription disabled."), Look::Placeholder};
    if (state.kind == LiveKind::Error)
        return {state.reason && !state.reason->isEmpty() ? *state.reason : QStringLiteral("Live transcription error"),
                Look::Error};
    if (state.kind == LiveKind::Running && !state.text.isEmpty())
        return {state.text, Look::Text};
    return {recording ? QStringLiteral("Say something to see live text appear.")
                      : QStringLiteral("Tap transcribe to view live transcription here."),
            Look::Placeholder};
}

}  // namespace ambrel
