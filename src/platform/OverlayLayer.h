#pragma once

#include <QImage>

namespace kestrola::platform {

// A place above every window for the overlay that the desktop keeps itself, where it offers one
// (a Wayland compositor's layer shell): the box shows there, drawn in advance, rather than as a
// window a tiling window manager would place among the others. It takes no input.
class OverlayLayer {
public:
    virtual ~OverlayLayer() = default;

    // Shows `image` (its size in logical pixels) `margin` px inside the bottom-right corner of the
    // usable area, in place of what was shown before. False when it could not.
    virtual bool show(const QImage& image, int margin) = 0;
    virtual void hide() = 0;
};

} // namespace kestrola::platform
