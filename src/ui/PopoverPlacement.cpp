#include "ui/PopoverPlacement.h"

#include <algorithm>

namespace kestrola {

namespace {

// `start` moved into [low, high - length]; a length that does not fit starts at `low`.
int keepInside(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

} // namespace

QRect fitPopover(const QRect& anchor, const QSize& size, const QRect& available,
                 const QPoint& cursor) {
    const QRect from = anchor.isEmpty() ? QRect(cursor, QSize(1, 1)) : anchor;
    // Edges as half-open bounds: QRect's right() and bottom() are the last pixel inside.
    const int top = available.top() + popoverMargin;
    const int bottom = available.top() + available.height() - popoverMargin;
    const int left = available.left() + popoverMargin;
    const int right = available.left() + available.width() - popoverMargin;

    const int below = from.top() + from.height() + popoverGap;
    const int above = from.top() - popoverGap - size.height();
    int y = below;
    if (below + size.height() > bottom) {
        if (above >= top) {
            y = above;
        } else if (from.top() - top > bottom - (from.top() + from.height())) {
            y = above;
        }
    }
    const int x = from.left() + (from.width() - size.width()) / 2;
    return {
        QPoint(keepInside(x, size.width(), left, right), keepInside(y, size.height(), top, bottom)),
        size};
}

} // namespace kestrola
