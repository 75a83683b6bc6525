#pragma once

#include "utils/outcome.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace ambrel {

// Puts dictated text where the user was typing, in another application: synthetic
// key events where the desktop allows them, else the clipboard.
class TextInserter {
public:
    enum class Inserted {
        Typed,   // the text arrived in the window
        Copied,  // the text is on the clipboard, for the user to paste
    };

    virtual ~TextInserter() = default;

    // The window with the keyboard focus now, as an id the desktop knows; absent
    // when the desktop does not tell.
    virtual std::optional<quint64> focused_window() = 0;
    // Puts `text` into `window` (focusing it again when another has the focus now),
    // exactly as given, or into the focused window when absent.
    virtual Outcome<Inserted> insert(const QString& text, std::optional<quint64> window) = 0;
};

}  // namespace ambrel
