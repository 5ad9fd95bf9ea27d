#pragma once

#include <QRectF>

#include <vector>

namespace kestrola::platform {

// One screen, in screen space: origin at the bottom-left corner of the primary screen, y growing
// upwards, in points.
struct Screen {
    QRectF frame;  // the whole screen
    QRectF usable; // without panels and docks

    friend bool operator==(const Screen&, const Screen&) = default;
};

// The screens of the session. The first is the primary screen; empty when none can be read.
class Screens {
public:
    virtual ~Screens() = default;
    virtual std::vector<Screen> screens() = 0;
};

} // namespace kestrola::platform
