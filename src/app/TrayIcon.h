#pragma once

#include <QRect>

namespace kestrola {

// The tray icon, as the controller sees it: made at launch, its image and tool tip follow the
// listening state, and the panel hangs from its place on screen. The user interface draws it
// (ui/StatusItem); without a system tray it is still kept and reports no geometry, so the rest
// of the program runs unchanged.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    virtual void show() = 0;
    virtual void setListening(bool listening) = 0;
    // Where the icon is on screen; empty when the tray does not say.
    virtual QRect geometry() const = 0;
};

} // namespace kestrola
