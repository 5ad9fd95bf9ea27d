// The palette the desktop's colour scheme and KESTROLA_PALETTE give, against a platform palette
// that is light or already dark.

#include "platform/fake/FakeAppearance.h"
#include "support/ScopedEnvironment.h"
#include "ui/DarkPalette.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QStyle>

#include <gtest/gtest.h>

namespace kestrola::test {
namespace {

using platform::ColourScheme;

// A platform theme's own dark palette, unlike ours.
QPalette platformDark() {
    // Changes the Window colour alone, the one the table compares, so a platform palette that was
    // kept can be told from darkPalette() put in its place.
    QPalette p = darkPalette();
    p.setColor(QPalette::Window, QColor(0x10, 0x20, 0x30));
    return p;
}

TEST(ColourScheme, TheDesktopsPreferenceKeepsAPlatformPaletteThatAlreadyMatches) {
    // A platform theme's own light palette, unlike ours.
    QPalette light = QApplication::style()->standardPalette();
    light.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
    // `platform` means the palette was left as it was; the other two mean it was replaced by
    // darkPalette() or lightPalette().
    enum class Expect { platform, ours, ourLight };
    struct Case {
        const char* name;
        bool platformIsDark;
        // Without a value the fake is never set, as on a desktop that gives no answer.
        std::optional<ColourScheme> desktop;
        const char* override;
        Expect expect;
    };
    // The override beats the desktop's preference, and an unknown one such as "blue" is ignored,
    // so the desktop's dark decides. No preference keeps even a dark platform palette.
    const Case cases[] = {
        {"light platform, no answer", false, std::nullopt, nullptr, Expect::platform},
        {"light platform, no preference", false, ColourScheme::noPreference, nullptr,
         Expect::platform},
        {"light platform, dark", false, ColourScheme::dark, nullptr, Expect::ours},
        {"light platform, light", false, ColourScheme::light, nullptr, Expect::platform},
        {"dark platform, dark", true, ColourScheme::dark, nullptr, Expect::platform},
        {"dark platform, light", true, ColourScheme::light, nullptr, Expect::ourLight},
        {"dark platform, no preference", true, ColourScheme::noPreference, nullptr,
         Expect::platform},
        {"override dark over light", false, ColourScheme::light, "dark", Expect::ours},
        {"override light over dark", true, ColourScheme::dark, "light", Expect::ourLight},
        {"unknown override", false, ColourScheme::dark, "blue", Expect::ours},
    };
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const QPalette saved = QApplication::palette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPalette platform = c.platformIsDark ? platformDark() : light;
        ScopedEnvironment environment;
        if (c.override) {
            environment.set("KESTROLA_PALETTE", c.override);
        } else {
            // A value from the shell that runs the tests would otherwise decide the case.
            environment.unset("KESTROLA_PALETTE");
        }
        // Set before followColourScheme, which has to find the platform's palette in place to keep
        // or replace it.
        QApplication::setPalette(platform);
        platform::FakeAppearance desktop;
        if (c.desktop) {
            desktop.set(*c.desktop);
        }
        followColourScheme(desktop);
        const QColor window = QApplication::palette().color(QPalette::Window);
        switch (c.expect) {
        case Expect::platform:
            EXPECT_EQ(window, platform.color(QPalette::Window));
            break;
        case Expect::ours:
            EXPECT_EQ(window, darkPalette().color(QPalette::Window));
            break;
        case Expect::ourLight:
            EXPECT_EQ(window, lightPalette().color(QPalette::Window));
            break;
        }
    }
    // Live: each change of the desktop's preference gives the palette at once, and back.
    QApplication::setPalette(light);
    ScopedEnvironment environment;
    environment.unset("KESTROLA_PALETTE");
    platform::FakeAppearance desktop;
    // Called once; the loop then changes only the desktop, so the palette has to follow by itself.
    followColourScheme(desktop);
    // Starting from the light palette, each step flips the expected answer, so a missed change
    // shows at once. Both no preference and light lead back from dark.
    for (const auto& [scheme, dark] :
         {std::pair{ColourScheme::dark, true}, std::pair{ColourScheme::noPreference, false},
          std::pair{ColourScheme::dark, true}, std::pair{ColourScheme::light, false}}) {
        desktop.set(scheme);
        EXPECT_EQ(windowstyle::isDark(QApplication::palette()), dark);
    }
    QApplication::setPalette(saved);
}

} // namespace
} // namespace kestrola::test
