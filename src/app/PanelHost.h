#pragma once

#include <QRect>

namespace kestrola {

// The panel that hangs from the tray icon, as the controller sees it. The controller opens it
// next to the icon and closes it before any action or window; which widget it is does not matter
// to the controller.
class PanelHost {
public:
    virtual ~PanelHost() = default;

    virtual bool isShown() const = 0;
    // `anchor` is the tray icon's place on screen, or empty when the tray does not tell.
    virtual void open(const QRect& anchor) = 0;
    virtual void close() = 0;
};

} // namespace kestrola
