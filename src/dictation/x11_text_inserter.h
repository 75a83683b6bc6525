#pragma once

#include "controllers/text_inserter.h"

#include <memory>

namespace ambrel {

class X11Focus;
class X11TextTyper;

// Dictated text typed on X11 as key presses (XTest), into the window that had the
// focus when the dictation started. In a Wayland session (Ambrel forced onto X11
// there), the X server serves X clients only: with the focus on no X window, typing
// would reach nothing, so the text goes to the clipboard instead, and says so.
class X11TextInserter : public TextInserter {
public:
    explicit X11TextInserter(bool wayland_session = false);
    ~X11TextInserter() override;

    std::optional<quint64> focused_window() override;
    Outcome<Inserted> insert(const QString& text, std::optional<quint64> window) override;

private:
    std::unique_ptr<X11Focus> focus_;
    std::unique_ptr<X11TextTyper> typer_;
    bool wayland_session_;
};

}  // namespace ambrel
