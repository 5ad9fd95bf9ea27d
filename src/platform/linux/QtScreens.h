#pragma once

#include "platform/Screens.h"

#include <QPoint>

namespace kestrola::platform {

// The screens Qt knows, primary first, in the device pixels X uses, converted to the bottom-left
// screen space. Needs a QGuiApplication; main thread only. Without one there are no screens.
class QtScreens : public Screens {
public:
    std::vector<Screen> screens() override;

    // The primary screen's top-left corner in device pixels; the origin without a screen.
    static QPoint primaryOrigin();
};

} // namespace kestrola::platform
