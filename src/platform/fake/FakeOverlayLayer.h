#pragma once

#include "platform/OverlayLayer.h"

namespace kestrola::platform {

// An overlay layer that keeps what it was asked to show; `accepts` false makes every show fail.
class FakeOverlayLayer : public OverlayLayer {
public:
    bool show(const QImage& image, int margin) override {
        ++shows;
        if (!accepts) {
            return false;
        }
        shown = image;
        this->margin = margin;
        visible = true;
        return true;
    }
    void hide() override { visible = false; }

    bool accepts = true;
    int shows = 0;
    bool visible = false;
    QImage shown;
    int margin = -1;
};

} // namespace kestrola::platform
