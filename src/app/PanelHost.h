#pragma once

#include <QRect>

namespace kestrola {

// The panel that hangs from the tray icon, as the controller sees it. The controller opens it
// next to the icon (or as a window of its own where the desktop has no tray) and closes it
// before any action or window; which widget it is does not matter to the controller.
class PanelHost {
public:
    virtual ~PanelHost() = default;

    virtual bool isShown() const = 0;
    // `anchor` is the tray icon's place on screen, or empty when the tray does not tell.
    virtual void open(const QRect& anchor) = 0;
    // As an ordinary window, for desktops without a system tray; an open one comes to the front.
    virtual void openAsWindow() = 0;
    virtual void close() = 0;
};

} // namespace kestrola
