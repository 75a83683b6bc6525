#pragma once

#include "utils/outcome.h"

#include <QString>
#include <chrono>

typedef struct _XDisplay Display;

namespace ambrel {

// Types text into the window that has the keyboard focus on the X display named by
// $DISPLAY, as key presses through the XTest extension, on a connection of its own.
// A character on the keyboard is typed with its key, with Shift or the third-level
// modifier as its level needs (Caps Lock is let go meanwhile); any other character
// (an accent the layout lacks, CJK, emoji) with a key code that has no symbols,
// given that character for the time of the typing. Newlines are typed as Return,
// tabs as Tab. Typing blocks until the server has taken every key; the typer may
// live on a worker thread.
class X11TextTyper {
public:
    X11TextTyper();
    ~X11TextTyper();
    X11TextTyper(const X11TextTyper&) = delete;
    X11TextTyper& operator=(const X11TextTyper&) = delete;

    // Types text character for character. Checks everything before the first key:
    // fails, having typed nothing, without an X display, without XTest, on text that
    // is not valid UTF-16 or holds a control character other than a newline or a tab,
    // and when the text needs a key code without symbols and the keyboard has none.
    // The key codes given characters are emptied again before it returns.
    Outcome<bool> type(const QString& text);

    // How long a key code keeps its character after its last press. A client reads the
    // changed keyboard map when it handles the change, not when it was made: emptied
    // or given the next character too soon, the key would reach it as something else.
    void set_settle_time(std::chrono::milliseconds time) { settle_time_ = time; }

private:
    Outcome<bool> _connect();

    Display* display_ = nullptr;
    std::chrono::milliseconds settle_time_{100};
};

}  // namespace ambrel
