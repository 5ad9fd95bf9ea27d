#pragma once

#include <QFont>
#include <QPalette>

class QWidget;

namespace kestrola::panelstyle {

// Type and colour of the panel, derived from the platform's font and palette so that they follow
// the user's theme, light or dark.

// Sizes in px at a scale factor of 1 (Qt scales them on HiDPI screens).
constexpr int width = 528;
constexpr int margin = 18;
constexpr int spacing = 14;
constexpr int gestureColumn = 66;
constexpr int actionColumn = 156;
constexpr int rowSpacing = 10;
constexpr int symbolBox = 16;

// `base` at `factor` times its size, whether that is given in points or in pixels.
QFont scaled(const QFont& base, double factor);

QFont title(const QFont& base);    // the program's name
QFont headline(const QFont& base); // the last detection
QFont caption(const QFont& base);  // column heads and the footer
QFont medium(const QFont& base);   // gesture names

// Text that matters less: the window text blended towards the background.
QColor secondary(const QPalette& palette);

// Gives `label` (any widget drawing with its WindowText) the secondary colour of `palette`.
void makeSecondary(QWidget* widget, const QPalette& palette);

} // namespace kestrola::panelstyle
