#pragma once

#include "platform/Appearance.h"

#include <QPalette>

#include <optional>

class QString;

namespace kestrola {

// A dark palette in the colours dark desktop themes use, taken when the desktop prefers dark and
// the platform's own palette is a light one (Qt's own theme on an X session follows no desktop
// colour scheme).
QPalette darkPalette();

// A light palette in the colours of Qt's own light look, taken when the desktop prefers light and
// the platform's own palette is a dark one (a platform theme that read a dark preference once).
QPalette lightPalette();

// Which palette Kestrola's windows take.
enum class PaletteLook {
    platform, // the platform theme's own
    light,
    dark,
};

// KESTROLA_PALETTE ("dark" or "light") decides; any other value, or none, leaves it to the
// desktop's colour scheme, and a desktop without a preference (or that does not say) to the
// platform theme.
PaletteLook lookFor(const QString& override, std::optional<platform::ColourScheme> desktop);

// `palette` with texts that read where platform palettes often fall short: its Highlight darkened
// (or, behind dark text, lightened) in its own hue until HighlightedText reaches the contrast text
// needs, as prominent buttons are drawn, so the highlighted entry of a menu or a list reads like
// any other text; and its PlaceholderText moved clear of Base the same way.
QPalette readableTexts(QPalette palette);

// The palette for `look`, given the platform theme's own: the platform's when it already is light
// or dark as asked, else lightPalette() or darkPalette(); with
// readableTexts.
QPalette paletteFor(PaletteLook look, const QPalette& platformPalette);

// Gives the application the palette KESTROLA_PALETTE and `appearance` ask for, now and each time
// the desktop's colour scheme changes; every window restyles itself when the palette changes.
// `appearance` must outlive the application's windows.
void followColourScheme(platform::Appearance& appearance);

} // namespace kestrola
