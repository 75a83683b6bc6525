/*
 * Maps what the window is doing to the badge's text and colours. Transcribing is tested before
 * recording, and both before the runtime status, so an engine error stays hidden while either is
 * on. The border is worked out last, from the background that was chosen.
 */
#include "view/status_badge_content.h"

namespace ambrel {

BadgeContent status_badge_content(const BadgeInputs& inputs, const Palette& palette)
{
    BadgeContent content;
    // Leaves the border empty; the line after the branches fills it in for every state.
    const auto set = [&](const QString& text, const QString& background, const QString& text_color) {
        content = {text, background, text_color, QString()};
    };
    if (inputs.transcribing) {
        set(QStringLiteral("PROCESSING"), palette.accent, palette.surface);
    } else if (inputs.recording) {
        set(QStringLiteral("RECORDING"), palette.success, palette.surface);
    } else {
        // There is no default case: a new kind needs its own, or the badge's text and colours stay
        // empty.
        switch (inputs.runtime_status.kind) {
        case WhisperRuntimeKind::Ready:
            set(QStringLiteral("READY"), palette.success, palette.surface);
            break;
        case WhisperRuntimeKind::Initializing:
            set(QStringLiteral("PREPARING"), palette.accent, palette.surface);
            break;
        case WhisperRuntimeKind::Error:
            set(QStringLiteral("ERROR"), palette.danger, palette.surface);
            break;
        case WhisperRuntimeKind::Unsupported:
            set(QStringLiteral("UNSUPPORTED"), palette.danger, palette.surface);
            break;
        case WhisperRuntimeKind::Idle:
            set(QStringLiteral("IDLE"), palette.surface_alt, palette.text_muted);
            break;
        }
    }
    // Compares colour values, not states, so any state whose background equals surface_alt gets
    // the outline.
    content.border = content.background == palette.surface_alt ? palette.border : QStringLiteral("transparent");
    return content;
}

}  // namespace ambrel
