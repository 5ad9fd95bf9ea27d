#pragma once

#include "platform/Keyboard.h"
#include "platform/Windows.h"
#include "platform/Workspace.h"

#include <QPoint>

#include <functional>
#include <memory>

namespace kestrola::cli {

// The kind of desktop session the program runs in, and so which services it is wired with.
enum class DesktopSession { x11, wayland };

// A Wayland session when WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says "wayland"; X11
// otherwise. A Wayland session keeps its Wayland services even where XWayland offers an X
// display: X11's keys and windows would reach only the X11 programs there and leave every
// Wayland one silently untouched.
DesktopSession desktopSession();

// The keyboard of the session: XTest on X11, the compositor's virtual keyboard on Wayland.
std::unique_ptr<platform::Keyboard> sessionKeyboard(DesktopSession session);

// The session's applications and windows: GIO with EWMH on X11 (`x11Origin` as X11Windows
// takes it), GIO with the compositor's foreign-toplevel list on Wayland.
struct DesktopServices {
    std::unique_ptr<platform::Windows> windows;
    std::unique_ptr<platform::Workspace> workspace;
};
DesktopServices desktopServices(DesktopSession session, std::function<QPoint()> x11Origin = {});

} // namespace kestrola::cli
