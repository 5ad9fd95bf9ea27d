#pragma once

#include <QPalette>

namespace kestrola {

// A dark palette in the colours dark desktop themes use. Qt on a plain X session follows no
// desktop colour scheme, so this is how the panel's dark look is checked: the tray program takes
// it when KESTROLA_PALETTE is "dark".
QPalette darkPalette();

// Applies the palette KESTROLA_PALETTE names ("dark"); anything else leaves the platform's own.
void applyPaletteFromEnvironment();

} // namespace kestrola
