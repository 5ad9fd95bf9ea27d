// The `kestrola` program's panel as a user meets it: a real system tray (tint2) on Xvfb with
// openbox, a click on the icon, the panel next to the icon and inside the screen, a gesture's
// hotkey picked from the keyboard and found in settings.json, screenshots of the panel in the
// platform's own light palette and in a dark one, saved in the build folder, and the panel
// following the colour scheme of a desktop portal on a private session bus.

#include "KestrolaProgram.h"

#include "keys/Hotkey.h"
#include "settings/KeyBinding.h"
#include "support/SessionBus.h"
#include "support/Wait.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrola::test {
namespace {

// How far the panel may be from the icon, px: the gap, the 8 px screen inset and the tray's own
// border together stay well within this.
constexpr int nextToIcon = 24;
constexpr int screenInset = 8; // px the panel keeps inside the available area

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The gap between two rectangles along one axis; 0 when they overlap on it.
int gap(int aStart, int aEnd, int bStart, int bEnd) {
    return std::max({0, bStart - aEnd, aStart - bEnd});
}

// What settings.json holds as `gesture`'s hotkey, read the way the program reads its tables
// (the file is only read: a store opened on it would tidy the folder while the program saves).
std::optional<Hotkey> storedHotkey(const QString& settings, int gesture) {
    QFile file(settings);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonValue table =
        QJsonDocument::fromJson(file.readAll()).object().value(KeyBinding::storeKey);
    if (!table.isObject()) {
        return std::nullopt;
    }
    const auto bindings = KeyBinding::fromJson(table);
    if (!bindings || !bindings->count(gesture)) {
        return std::nullopt;
    }
    return bindings->at(gesture).shortcut;
}

// The average lightness of an image, 0 (black) to 255 (white).
double lightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += QColor(image.pixel(x, y)).lightness();
        }
    }
    return sum / std::max(1, image.width() * image.height());
}

// Opens the panel of the Kestrola `kestrola` (its process `pid`) with a click on its tray icon,
// once the tray has laid the icon out: the panel that opens at launch with accessibility is
// closed first. `icon` and `panel` are where the two stand once they stand still.
void openPanelFromIcon(QProcess& kestrola, qint64 pid, std::optional<ClientWindow>& icon,
                       std::optional<ClientWindow>& panel) {
    ASSERT_TRUE(waitFor([&] { return (icon = trayIconOf(pid)).has_value(); }, 10000))
        << "no Kestrola icon in the tray; its windows: " << describe(windowsOf(pid))
        << kestrola.readAllStandardError().toStdString();
    if (waitFor([&] { return popupOf(pid).has_value(); }, 3000)) {
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(waitFor([&] { return !popupOf(pid); }, 5000));
    }
    // Where the tray has laid the icon out.
    ASSERT_TRUE(waitForSteady([&] {
        const std::optional<ClientWindow> now = trayIconOf(pid);
        return now ? now->geometry : QRect();
    }));
    icon = trayIconOf(pid);
    ASSERT_TRUE(icon);
    const QPoint centre = icon->geometry.center();
    ASSERT_TRUE(
        xdotool({QStringLiteral("mousemove"), QString::number(centre.x()),
                 QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(waitFor([&] { return (panel = popupOf(pid)).has_value(); }, 5000))
        << "a click on the icon opened no panel";
    // Where it was placed.
    ASSERT_TRUE(waitForSteady([&] {
        const std::optional<ClientWindow> now = popupOf(pid);
        return now ? now->geometry : QRect();
    }));
    panel = popupOf(pid);
    ASSERT_TRUE(panel);
}

struct Look {
    const char* name;    // of the screenshots
    const char* palette; // KESTROLA_PALETTE, none for the platform's own
};

TEST(PanelTest, TheTrayIconOpensThePanelThatBindsAGestureInLightAndDark) {
    const Look looks[] = {{"light", nullptr}, {"dark", "dark"}};
    std::map<QString, double> shade;
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        PrivateHome home;
        TrayHost tray(home);
        ASSERT_TRUE(tray.started());
        ASSERT_TRUE(tray.waitUntilReady(30000))
            << "tint2 did not provide a system tray; " << tray.log();

        QProcessEnvironment env = home.environment();
        if (look.palette) {
            env.insert(QStringLiteral("KESTROLA_PALETTE"), QString::fromLatin1(look.palette));
        }
        QProcess kestrola;
        kestrola.setProcessEnvironment(env);
        startKestrola(kestrola, {});
        ASSERT_TRUE(kestrola.waitForStarted());
        struct Stop {
            QProcess& p;
            ~Stop() {
                if (p.state() != QProcess::NotRunning) {
                    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
                    if (!p.waitForFinished(10000)) {
                        p.kill();
                        p.waitForFinished();
                    }
                }
            }
        } stop{kestrola};
        const qint64 pid = kestrola.processId();

        std::optional<ClientWindow> icon;
        std::optional<ClientWindow> panel;
        ASSERT_NO_FATAL_FAILURE(openPanelFromIcon(kestrola, pid, icon, panel));
        const QRect at = panel->geometry;
        const QRect by = icon->geometry;

        // Inside the screen's available area, 8 px in on every side, and next to the icon.
        const std::optional<QRect> area = workArea();
        ASSERT_TRUE(area);
        const QRect inside = area->adjusted(screenInset, screenInset, -screenInset, -screenInset);
        EXPECT_TRUE(inside.contains(at))
            << "panel " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
            << " outside " << inside.x() << "," << inside.y() << " " << inside.width() << "x"
            << inside.height();
        EXPECT_FALSE(at.intersects(by)) << "the panel covers the icon";
        EXPECT_LE(gap(at.left(), at.right(), by.left(), by.right()), nextToIcon);
        EXPECT_LE(gap(at.top(), at.bottom(), by.top(), by.bottom()), nextToIcon);

        // The double snap's hotkey, picked from the keyboard: the panel opens with the listen
        // button focused; backwards from it come Quit, "It missed my snap" (no gesture heard
        // yet), the triple snap's action (none on a fresh start) and the double snap's hotkey,
        // whose first preset Home picks.
        const Hotkey picked = Hotkey::allCases().front();
        ASSERT_NE(storedHotkey(home.settingsPath(), 2), std::optional<Hotkey>(picked));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab"),
                             QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                             QStringLiteral("shift+Tab"), QStringLiteral("Home")}));
        EXPECT_TRUE(waitFor(
            [&] { return storedHotkey(home.settingsPath(), 2) == std::optional<Hotkey>(picked); },
            5000))
            << "the pick did not reach " << home.settingsPath().toStdString();
        EXPECT_TRUE(popupOf(pid)) << "a preset pick closed the panel";

        // Drawn after the pick before the screenshot: nothing outside the program shows when.
        QTest::qWait(300);
        const QString shot =
            QStringLiteral(KESTROLA_SHOTS_DIR "/panel-%1.png").arg(QString::fromLatin1(look.name));
        const QString screen = QStringLiteral(KESTROLA_SHOTS_DIR "/panel-%1-screen.png")
                                   .arg(QString::fromLatin1(look.name));
        QFile::remove(shot);
        ASSERT_EQ(QProcess::execute(QStringLiteral("import"),
                                    {QStringLiteral("-window"), QStringLiteral("root"), screen}),
                  0);
        const QImage whole(screen);
        ASSERT_FALSE(whole.isNull());
        const QImage cut = whole.copy(at);
        ASSERT_TRUE(cut.save(shot));
        shade[QString::fromLatin1(look.name)] = lightness(cut);
    }
    // The dark palette reaches every part of the panel: no fixed light colours keep it bright.
    ASSERT_EQ(shade.size(), 2u);
    EXPECT_GT(shade[QStringLiteral("light")], 160);
    EXPECT_LT(shade[QStringLiteral("dark")], 90);
}

// The program on a desktop whose portal prefers dark: the panel opens dark, and turns light when
// the desktop says so, while it is open.
TEST(PanelTest, ThePanelFollowsTheDesktopsColourSchemeLive) {
    PrivateHome home;
    TrayHost tray(home);
    ASSERT_TRUE(tray.started());
    ASSERT_TRUE(tray.waitUntilReady(30000))
        << "tint2 did not provide a system tray; " << tray.log();
    SessionBus bus;
    ASSERT_EQ(bus.start(QStringLiteral(KESTROLA_FAKE_PORTAL)).toStdString(), "");
    ASSERT_EQ(bus.callPortal(QStringLiteral("SetColorScheme"), {1u}).toStdString(), "");

    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QProcess kestrola;
    kestrola.setProcessEnvironment(env);
    startKestrola(kestrola, {});
    ASSERT_TRUE(kestrola.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop() {
            if (p.state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
                if (!p.waitForFinished(10000)) {
                    p.kill();
                    p.waitForFinished();
                }
            }
        }
    } stop{kestrola};
    const qint64 pid = kestrola.processId();

    std::optional<ClientWindow> icon;
    std::optional<ClientWindow> panel;
    ASSERT_NO_FATAL_FAILURE(openPanelFromIcon(kestrola, pid, icon, panel));

    // The panel's shade as the screen shows it now.
    const QString screen = QStringLiteral(KESTROLA_SHOTS_DIR "/panel-portal-screen.png");
    const auto shade = [&] {
        if (QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"), screen}) != 0) {
            return -1.0;
        }
        return lightness(QImage(screen).copy(panel->geometry));
    };
    double seen = -1;
    EXPECT_TRUE(waitFor([&] { return (seen = shade()) >= 0 && seen < 90; }, 10000))
        << "the panel is not dark on a desktop that prefers dark: lightness " << seen;
    ASSERT_EQ(bus.callPortal(QStringLiteral("SetColorScheme"), {2u}).toStdString(), "");
    EXPECT_TRUE(waitFor([&] { return (seen = shade()) > 160; }, 10000))
        << "the open panel did not turn light with the desktop: lightness " << seen << "; "
        << kestrola.readAllStandardError().toStdString();
    EXPECT_TRUE(popupOf(pid)) << "the change closed the panel";
}

} // namespace
} // namespace kestrola::test
