// `kestrola present` and `kestrola close` on Wayland: a headless sway, whose foreign-toplevel list
// the program uses, with real Wayland clients launched from desktop entries; sway's own IPC
// (swaymsg) tells the test which windows exist and which has the focus. And weston, which lists
// no windows to other clients.
#include "support/KestrolaRun.h"
#include "support/ScopedEnvironment.h"
#include "support/Wait.h"
#include "support/WaylandSession.h"
#include "support/XSession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace kestrola;
using test::WaylandSession;

namespace {

// A window as sway has it.
struct Window {
    QString appId;
    bool focused = false;
    qint64 pid = 0;
};

std::vector<Window> swayWindows() {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!swaymsg.waitForFinished(5000)) {
        return {};
    }
    std::vector<Window> windows;
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        if (node.contains(QLatin1String("app_id")) &&
            !node.value(QLatin1String("app_id")).isNull()) {
            windows.push_back({node.value(QLatin1String("app_id")).toString(),
                               node.value(QLatin1String("focused")).toBool(),
                               node.value(QLatin1String("pid")).toInteger()});
        }
        for (const char* key : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
                walk(child.toObject());
            }
        }
    };
    walk(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object());
    return windows;
}

int countOf(const QString& appId) {
    int n = 0;
    for (const Window& w : swayWindows()) {
        n += w.appId == appId ? 1 : 0;
    }
    return n;
}

std::optional<QString> focused() {
    for (const Window& w : swayWindows()) {
        if (w.focused) {
            return w.appId;
        }
    }
    return std::nullopt;
}

// A variable of the environment of the process behind the window with `appId`.
QByteArray environmentOf(const QString& appId, const QByteArray& name) {
    for (const Window& w : swayWindows()) {
        QFile file(QStringLiteral("/proc/%1/environ").arg(w.pid));
        if (w.appId != appId || !file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& entry : file.readAll().split('\0')) {
            if (entry.startsWith(name + '=')) {
                return entry.mid(name.size() + 1);
            }
        }
    }
    return {};
}

const QString viewerId = QStringLiteral("wev.desktop");
const QString viewerAppId = QStringLiteral("wev");
const QString flowerId = QStringLiteral("org.freedesktop.weston.flower.desktop");
const QString flowerAppId = QStringLiteral("org.freedesktop.weston.flower");

class DesktopWaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        const QString error = session_.start(WaylandSession::Compositor::sway);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        QDir(data_.path()).mkpath(QStringLiteral("applications"));
        writeEntry(viewerId, QStringLiteral("Event Viewer"), QStringLiteral("wev"));
        writeEntry(flowerId, QStringLiteral("Flower"), QStringLiteral("weston-flower"));
        environment_.set("XDG_DATA_HOME", data_.path().toLocal8Bit());
        environment_.set("XDG_DATA_DIRS", data_.path().toLocal8Bit());
    }
    void TearDown() override {
        // The clients the program launched go with the compositor; they are ended first by
        // their process IDs, as sway tells them.
        for (const Window& w : swayWindows()) {
            if (w.pid > 0) {
                ::kill(static_cast<pid_t>(w.pid), SIGTERM);
            }
        }
        session_.stop();
    }

    void writeEntry(const QString& id, const QString& name, const QString& exec) {
        QFile file(data_.path() + QStringLiteral("/applications/") + id);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n")
                       .arg(name, exec)
                       .toUtf8());
    }

    static test::ProgramRun run(const QStringList& arguments) {
        return test::runKestrola(arguments);
    }

    QTemporaryDir data_;
    WaylandSession session_;
    test::ScopedEnvironment environment_;
};

TEST_F(DesktopWaylandTest, PresentLaunchesThenRaisesAndCloseClosesItsWindow) {
    // Not running: launched, and its window comes up in front.
    test::ProgramRun present = run({QStringLiteral("present"), viewerId});
    EXPECT_EQ(present.exitCode, 0) << present.err.toStdString();
    EXPECT_EQ(present.out, QStringLiteral("Event Viewer is in front\n"));
    ASSERT_TRUE(test::waitFor([] { return focused() == viewerAppId; }));
    // It was handed a token to take the focus with.
    EXPECT_FALSE(environmentOf(viewerAppId, "XDG_ACTIVATION_TOKEN").isEmpty());

    // Another application takes the front.
    present = run({QStringLiteral("present"), flowerId});
    EXPECT_EQ(present.exitCode, 0) << present.err.toStdString();
    ASSERT_TRUE(test::waitFor([] { return focused() == flowerAppId; }));

    // Running: its window is brought back to the front, and no second copy starts.
    present = run({QStringLiteral("present"), viewerId});
    EXPECT_EQ(present.exitCode, 0) << present.err.toStdString();
    EXPECT_EQ(present.out, QStringLiteral("Event Viewer is in front\n"));
    EXPECT_TRUE(test::waitFor([] { return focused() == viewerAppId; }));
    EXPECT_EQ(countOf(viewerAppId), 1);

    // Closing asks its window to close; the other application's window stays.
    const test::ProgramRun close = run({QStringLiteral("close"), viewerId});
    EXPECT_EQ(close.exitCode, 0) << close.err.toStdString();
    EXPECT_EQ(close.out, QStringLiteral("Sent close request to Event Viewer\n"));
    EXPECT_TRUE(test::waitFor([] { return countOf(viewerAppId) == 0; }));
    EXPECT_EQ(countOf(flowerAppId), 1);

    // Nothing of it runs any more.
    const test::ProgramRun again = run({QStringLiteral("close"), viewerId});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, QStringLiteral("kestrola: Event Viewer isn’t running.\n"));
}

// sway tiles: it leaves the maximised state to its layout and does not grant the request, which
// the user is told rather than a success. The window is in front all the same.
TEST_F(DesktopWaylandTest, AMaximizeTheCompositorDoesNotGrantIsReported) {
    const test::ProgramRun present =
        run({QStringLiteral("present"), QStringLiteral("--maximize"), flowerId});
    EXPECT_EQ(present.exitCode, 1);
    EXPECT_EQ(present.err,
              QStringLiteral("kestrola: The desktop didn’t maximize the Flower window.\n"));
    EXPECT_TRUE(test::waitFor([] { return focused() == flowerAppId; }));
}

// A compositor that lists no windows to other clients: present and close say so in one line.
TEST(DesktopWaylandUnavailableTest, PresentAndCloseSayWhyInOneLine) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QDir(data.path()).mkpath(QStringLiteral("applications"));
    QFile entry(data.path() + QStringLiteral("/applications/") + viewerId);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Event Viewer\nExec=wev\n");
    entry.close();
    test::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", data.path().toLocal8Bit());
    environment.set("XDG_DATA_DIRS", data.path().toLocal8Bit());
    WaylandSession weston;
    const QString error = weston.start(WaylandSession::Compositor::weston);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString line = QStringLiteral(
        "kestrola: this Wayland desktop does not let programs bring windows forward or close them "
        "(it offers no foreign-toplevel list)\n");
    for (const char* command : {"present", "close"}) {
        SCOPED_TRACE(command);
        const test::ProgramRun run = test::runKestrola({QString::fromLatin1(command), viewerId});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, line);
        EXPECT_TRUE(run.out.isEmpty());
    }
}

} // namespace
