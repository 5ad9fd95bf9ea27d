/*
 * Picks the Wayland or the X11 implementation of the keyboard, windows and workspace.
 * desktopSession() decides from the environment, and callers pass its answer to the two factory
 * functions, which give them ownership of new objects.
 */
#include "cli/Session.h"

#include "platform/linux/GioWorkspace.h"
#include "platform/linux/WaylandKeyboard.h"
#include "platform/linux/WaylandWindows.h"
#include "platform/linux/X11Keyboard.h"
#include "platform/linux/X11Windows.h"

#include <QtGlobal>

namespace kestrola::cli {

DesktopSession desktopSession() {
    // A variable that is set but empty counts as not set.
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

DesktopServices desktopServices(DesktopSession session, std::function<QPoint()> x11Origin) {
    DesktopServices services;
    if (session == DesktopSession::wayland) {
        services.windows = std::make_unique<platform::WaylandWindows>();
        services.workspace = std::make_unique<platform::WaylandWorkspace>();
        return services;
    }
    auto windows = std::make_unique<platform::X11Windows>(std::move(x11Origin));
    // Needs the X11Windows object itself, so it comes before the move below, which leaves
    // `windows` null.
    services.workspace = std::make_unique<platform::GioWorkspace>(*windows);
    services.windows = std::move(windows);
    return services;
}

} // namespace kestrola::cli
