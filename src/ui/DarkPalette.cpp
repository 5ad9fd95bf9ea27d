/*
 * Builds the application's QPalette and keeps it in step with the desktop's colour scheme.
 * followColourScheme() saves the platform palette once, then runs the same steps at start and on a
 * scheme change: lookFor() turns the override and the scheme into a look, paletteFor() picks the
 * platform palette or one built here, and readableTexts() adjusts its contrast. The saved platform
 * palette is the input each time, so one switch does not build on the result of the last.
 */
#include "ui/DarkPalette.h"

#include "ui/WindowStyle.h"

#include <QApplication>
#include <QColor>

namespace kestrola {

QPalette darkPalette() {
    const QColor window(0x2b, 0x2b, 0x2b);
    const QColor base(0x1f, 0x1f, 0x1f);
    const QColor text(0xee, 0xee, 0xee);
    const QColor disabledText(0x80, 0x80, 0x80);
    const QColor button(0x3a, 0x3a, 0x3a);
    const QColor accent(0x35, 0x84, 0xe4);

    QPalette p;
    // All three groups are set, so an inactive or disabled widget does not keep the colours a
    // default-built QPalette starts with.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, disabled ? disabledText : text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, disabled ? disabledText : text);
        p.setColor(group, QPalette::PlaceholderText, disabledText);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, disabled ? disabledText : text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        // The bevel shades derive from the button colour, so changing that one moves them too:
        // from 0x3a (58), lighter(150) gives about 87 and darker(160) about 36.
        p.setColor(group, QPalette::Light, button.lighter(150));
        p.setColor(group, QPalette::Midlight, button.lighter(125));
        p.setColor(group, QPalette::Mid, button.darker(120));
        p.setColor(group, QPalette::Dark, button.darker(160));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Highlight, disabled ? button : accent);
        p.setColor(group, QPalette::HighlightedText, disabled ? disabledText : QColor(Qt::white));
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Link, accent.lighter(130));
        p.setColor(group, QPalette::LinkVisited, accent.lighter(110));
    }
    return p;
}

QPalette lightPalette() {
    const QColor window(0xef, 0xef, 0xef);
    const QColor base(Qt::white);
    const QColor text(Qt::black);
    const QColor disabledText(0x90, 0x90, 0x90);
    const QColor accent(0x30, 0x8c, 0xc6);

    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, disabled ? disabledText : text);
        // Disabled fields take the window colour here, unlike in darkPalette(), where Base is the
        // same in all groups.
        p.setColor(group, QPalette::Base, disabled ? window : base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, disabled ? disabledText : text);
        p.setColor(group, QPalette::PlaceholderText, QColor(0x6e, 0x6e, 0x6e));
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, disabled ? disabledText : text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Light, Qt::white);
        // 239 lightened by 110 would pass 255, so this ends up white, the same as Light.
        p.setColor(group, QPalette::Midlight, window.lighter(110));
        p.setColor(group, QPalette::Mid, window.darker(130));
        p.setColor(group, QPalette::Dark, window.darker(150));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Highlight, disabled ? QColor(0x91, 0x91, 0x91) : accent);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Link, QColor(0x00, 0x57, 0xae));
        p.setColor(group, QPalette::LinkVisited, QColor(0x45, 0x00, 0x7b));
    }
    return p;
}

// The override is compared exactly, case included: "dark" wins over a light desktop, while "Dark"
// falls through to the desktop's scheme.
PaletteLook lookFor(const QString& override, std::optional<platform::ColourScheme> desktop) {
    if (override == QLatin1String("dark")) {
        return PaletteLook::dark;
    }
    if (override == QLatin1String("light")) {
        return PaletteLook::light;
    }
    switch (desktop.value_or(platform::ColourScheme::noPreference)) {
    case platform::ColourScheme::dark:
        return PaletteLook::dark;
    case platform::ColourScheme::light:
        return PaletteLook::light;
    case platform::ColourScheme::noPreference:
        break;
    }
    return PaletteLook::platform;
}

// Works on its own copy, so the caller's palette keeps its colours. The Disabled group is left as
// it came.
QPalette readableTexts(QPalette palette) {
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        // accent() is given the group's two colours in the Active group of a fresh palette, so the
        // Inactive pass is worked out from its own colours and not from the Active ones.
        QPalette probe;
        probe.setColor(QPalette::Active, QPalette::Highlight,
                       palette.color(group, QPalette::Highlight));
        probe.setColor(QPalette::Active, QPalette::HighlightedText,
                       palette.color(group, QPalette::HighlightedText));
        const windowstyle::AccentColours readable = windowstyle::accent(probe);
        palette.setColor(group, QPalette::Highlight, readable.fill);
        palette.setColor(group, QPalette::HighlightedText, readable.text);
        palette.setColor(group, QPalette::PlaceholderText,
                         windowstyle::readableOn(palette.color(group, QPalette::PlaceholderText),
                                                 palette.color(group, QPalette::Base)));
    }
    return palette;
}

// Asked for dark with a light platform palette, this gives darkPalette(); with a dark one, the
// platform's own colours stay. The platform look takes that palette whichever it is.
QPalette paletteFor(PaletteLook look, const QPalette& platformPalette) {
    const bool dark = windowstyle::isDark(platformPalette);
    switch (look) {
    case PaletteLook::dark:
        return readableTexts(dark ? platformPalette : darkPalette());
    case PaletteLook::light:
        return readableTexts(dark ? lightPalette() : platformPalette);
    case PaletteLook::platform:
        break;
    }
    return readableTexts(platformPalette);
}

void followColourScheme(platform::Appearance& appearance) {
    // The platform's own, before any of ours replaces it.
    const QPalette platformPalette = QApplication::palette();
    const QString override = qEnvironmentVariable("KESTROLA_PALETTE");
    // Palette and override are captured by value because a scheme change can arrive after this
    // function has returned and its locals are gone.
    const auto apply = [platformPalette, override](std::optional<platform::ColourScheme> scheme) {
        const QPalette wanted = paletteFor(lookFor(override, scheme), platformPalette);
        // Setting a palette makes the windows restyle, so an equal one is skipped. With the
        // override at "dark", for instance, a scheme change ends here.
        if (wanted != QApplication::palette()) {
            QApplication::setPalette(wanted);
        }
    };
    apply(appearance.colourScheme());
    appearance.watchColourScheme(apply);
}

} // namespace kestrola
