/*
 * Delivers dictated text by restoring the focus and then typing, or through the clipboard in a
 * Wayland session when no window was recorded. The window id from focused_window() is meant to
 * come back to insert(), which focuses it first.
 */
#include "dictation/x11_text_inserter.h"

#include "controllers/clipboard_text_inserter.h"
#include "desktop/x11_focus.h"
#include "desktop/x11_text_typer.h"

namespace ambrel {

X11TextInserter::X11TextInserter(bool wayland_session)
    : focus_(std::make_unique<X11Focus>()), typer_(std::make_unique<X11TextTyper>()), wayland_session_(wayland_session)
{
}

X11TextInserter::~X11TextInserter() = default;

std::optional<quint64> X11TextInserter::focused_window()
{
    return focus_->focused();
}

Outcome<TextInserter::Inserted> X11TextInserter::insert(const QString& text, std::optional<quint64> window)
{
    if (wayland_session_ && !window)
        return ClipboardTextInserter().insert(text, window);
    if (window) {
        // A failed focus ends here, before any key is sent to another window.
        if (const Outcome<bool> focused = focus_->focus(*window); !focused)
            return Failure::error(focused.error());
    }
    if (const Outcome<bool> typed = typer_->type(text); !typed)
        return Failure::error(typed.error());
    return Inserted::Typed;
}

}  // namespace ambrel
