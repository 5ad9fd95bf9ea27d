#include "cli/Session.h"

#include "platform/linux/WaylandKeyboard.h"
#include "platform/linux/X11Keyboard.h"

#include <QtGlobal>

namespace kestrola::cli {

DesktopSession desktopSession() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")) {
        return DesktopSession::wayland;
    }
    return DesktopSession::x11;
}

std::unique_ptr<platform::Keyboard> sessionKeyboard(DesktopSession session) {
    if (session == DesktopSession::wayland) {
        return std::make_unique<platform::WaylandKeyboard>();
    }
    return std::make_unique<platform::X11Keyboard>();
}

} // namespace kestrola::cli
