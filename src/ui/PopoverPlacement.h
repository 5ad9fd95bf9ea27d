#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kestrola {

// Where the panel goes on screen, in the desktop's coordinates (y down).
//
// The panel hangs from the tray icon `anchor`, centred on it: below the icon when it fits there
// inside `available` (the screen area outside panels and docks), else above it when it fits
// there, else on the side with more room. Then it is moved, if needed, to lie `margin` px inside
// `available` on every side; a panel larger than that area keeps its left (or top) edge at the
// inset. Trays that report no icon rectangle (an empty `anchor`) anchor it at `cursor` instead.
QRect fitPopover(const QRect& anchor, const QSize& size, const QRect& available,
                 const QPoint& cursor);

constexpr int popoverMargin = 8; // px inside the screen's available area
constexpr int popoverGap = 4;    // px between the icon and the panel

} // namespace kestrola
