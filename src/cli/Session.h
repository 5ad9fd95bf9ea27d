#pragma once

#include "platform/Keyboard.h"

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

} // namespace kestrola::cli
