// The tray program on a Wayland session (headless sway): it starts without any X display, its
// windows are the compositor's (sway lists them by the program's app ID), and it stops cleanly
// on SIGTERM; with no compositor to reach it says so in one line.

#include "KestrolaProgram.h"

#include "platform/AppIdentity.h"
#include "support/Wait.h"
#include "support/WaylandSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

namespace kestrola::test {
namespace {

// The app IDs of the windows sway has.
QStringList swayAppIds() {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!swaymsg.waitForFinished(5000)) {
        return {};
    }
    QStringList ids;
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        if (const QJsonValue id = node.value(QLatin1String("app_id")); id.isString()) {
            ids.append(id.toString());
        }
        for (const char* key : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
                walk(child.toObject());
            }
        }
    };
    walk(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object());
    return ids;
}

TEST(TrayWaylandTest, ItsWindowsAreTheCompositorsAndItStopsOnSigterm) {
    WaylandSession session;
    const QString error = session.start(WaylandSession::Compositor::sway);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    PrivateHome home;
    QProcessEnvironment env = home.environment();
    // The session's own: the socket by its full path, so the private runtime folder may differ.
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), session.socket());
    QProcess program;
    program.setProcessEnvironment(env);
    startKestrola(program, {});
    ASSERT_TRUE(program.waitForStarted());
    // No tray on this desktop: the panel opens as a window, on the compositor.
    const bool shown = waitFor([] { return swayAppIds().contains(QLatin1String(appId)); }, 15000);
    EXPECT_TRUE(shown) << programText(program.readAllStandardError()).toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(swayAppIds().contains(QLatin1String(appId)));
}

TEST(TrayWaylandTest, WithoutACompositorItSaysSoInOneLine) {
    PrivateHome home;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-none"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    const ProgramRun run = runKestrola({}, env, 10000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("kestrola: cannot reach the Wayland compositor wayland-none; "
                                      "Kestrola needs a desktop session.\n"));
}

} // namespace
} // namespace kestrola::test
