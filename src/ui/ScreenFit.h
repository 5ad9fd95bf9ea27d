#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace kestrola::screenfit {

// Windows of a fixed size that stay inside the screen's available area (the screen less the
// desktop's panels), at any scale: a window taller or wider than that area is made smaller and
// its content scrolls. Sizes and areas in logical px, as Qt's screens give them.

// The room the window manager's frame takes around a window while it is not known yet: a title
// bar and thin borders.
constexpr QMargins frameAllowance{4, 32, 4, 4};

// The largest size up to `wanted` whose frame (`frame` around it) fits in `available`.
QSize fitSize(const QSize& wanted, const QRect& available, const QMargins& frame);

// Where the frame of a window of `size` goes (its top-left corner): centred in `available`, and
// inside it, its top (the title bar) first when it cannot be both.
QPoint centredFrame(const QSize& size, const QRect& available, const QMargins& frame);

// The frame the window manager drew around `window`, or frameAllowance while it has none.
QMargins frameOf(const QWidget* window);

// The available area of the screen `window` is on.
QRect availableFor(const QWidget* window);

// Makes the content of `window` scroll when the window is smaller than it: returns the widget to
// lay the content out on (filling the window when there is room).
QWidget* scrollingContent(QWidget* window);

// The height the layout of `content` takes at `width`.
int contentHeight(QWidget* content, int width);

// Fixes `window` at `wanted`, or smaller when the available area needs it.
void fixSize(QWidget* window, const QSize& wanted);

// Moves `window` to the middle of the available area, its frame inside it.
void centre(QWidget* window);

} // namespace kestrola::screenfit
