#pragma once

#include "platform/OverlayLayer.h"

#include <memory>

namespace kestrola::platform {

// The overlay as a surface of a Wayland compositor's overlay layer (zwlr_layer_shell_v1), anchored
// to the bottom-right corner of the output the compositor picks, clear of its panels, with an
// empty input region and no keyboard focus. Speaks to the compositor over a connection of its
// own, on the main thread; a compositor that stops answering costs a second, and the next show
// connects again.
class WaylandOverlayLayer : public OverlayLayer {
public:
    WaylandOverlayLayer();
    ~WaylandOverlayLayer() override;
    WaylandOverlayLayer(const WaylandOverlayLayer&) = delete;
    WaylandOverlayLayer& operator=(const WaylandOverlayLayer&) = delete;

    // Whether the compositor of $WAYLAND_DISPLAY offers the layer shell.
    static bool offered();

    bool show(const QImage& image, int margin) override;
    void hide() override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace kestrola::platform
