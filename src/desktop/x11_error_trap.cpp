#include "desktop/x11_error_trap.h"

#include <X11/Xlib.h>
#include <mutex>

namespace ambrel {
namespace {

// Xlib calls the handler on the thread that made the failing call, and a connection
// stays on one thread: each thread has its own innermost trap. The handler is one for
// the process, installed while any trap lives on any thread.
thread_local X11ErrorTrap* innermost = nullptr;
std::mutex handler_mutex;
int traps_alive = 0;
XErrorHandler replaced = nullptr;

}  // namespace

struct X11ErrorTrapAccess {
    static int on_error(Display* display, XErrorEvent* event) noexcept
    {
        for (X11ErrorTrap* trap = innermost; trap != nullptr; trap = trap->outer_) {
            if (trap->display_ == display) {
                if (trap->error_ == 0)
                    trap->error_ = event->error_code;
                return 0;
            }
        }
        XErrorHandler next = nullptr;
        {
            const std::lock_guard lock(handler_mutex);
            next = replaced;
        }
        return next != nullptr ? next(display, event) : 0;
    }
};

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display), outer_(innermost)
{
    // Errors of requests sent before the trap belong to whoever sent them.
    XSync(display_, False);
    {
        const std::lock_guard lock(handler_mutex);
        if (traps_alive++ == 0)
            replaced = XSetErrorHandler(&X11ErrorTrapAccess::on_error);
    }
    innermost = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    // Errors still in flight are this trap's, not the next handler's.
    XSync(display_, False);
    innermost = outer_;
    const std::lock_guard lock(handler_mutex);
    if (--traps_alive == 0)
        XSetErrorHandler(replaced);
}

int X11ErrorTrap::sync()
{
    XSync(display_, False);
    const int error = error_;
    error_ = 0;
    return error;
}

}  // namespace ambrel
