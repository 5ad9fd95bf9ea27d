// The tray application on a real X server: a click on the icon in a real system tray toggles the
// panel, and the `kestrola` program runs once per user and stops cleanly on SIGTERM.

#include "ControllerTestSupport.h"

#include "support/XSession.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "platform/linux/InstanceLock.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestrola::test {
namespace {

// A private home with its own configuration and runtime folders.
struct PrivateHome {
    PrivateHome() {
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        QDir(dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        // No sound server is needed; make sure none is started or reached by accident.
        env.insert(QStringLiteral("PULSE_SERVER"), dir.filePath(QStringLiteral("no-server")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // The program picks X11 for its own windows; it must not rely on the test's choice.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }
    QTemporaryDir dir;
};

using TrayTest = ControllerFixture;

TEST_F(TrayTest, AClickOnTheTrayIconTogglesThePanel) {
    PrivateHome home;
    qputenv("HOME", home.dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const pid_t tray = spawnQuiet(QStringLiteral("tint2"), {});
    ASSERT_GT(tray, 0);
    struct Stop {
        pid_t pid;
        ~Stop() { terminate(pid); }
    } stop{tray};
    ASSERT_TRUE(waitFor([] { return StatusItem::trayAvailable(); }))
        << "tint2 did not provide a system tray";

    Controller& c = controller();
    c.applicationDidFinishLaunching(); // opens the panel: accessibility is granted
    panel->close();
    ASSERT_TRUE(waitFor([&] { return !c.statusItem()->geometry().isEmpty(); }));
    QTest::qWait(300); // let the tray lay the icon out
    const QPoint centre = c.statusItem()->geometry().center();
    const QStringList click = {QStringLiteral("mousemove"), QString::number(centre.x()),
                               QString::number(centre.y()), QStringLiteral("click"),
                               QStringLiteral("1")};
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), click), 0);
    EXPECT_TRUE(waitFor([&] { return panel->shown; }, 5000));
    EXPECT_EQ(panel->opens, 2);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("click"), QStringLiteral("1")}),
              0);
    EXPECT_TRUE(waitFor([&] { return !panel->shown; }, 5000));
}

// Whether a process shows a popup menu on this test's display: a mapped override-redirect window of
// its own that is not a tooltip (the status overlay is one). Qt marks a menu without a parent as a
// normal window, so the type alone cannot tell.
bool showsMenu(qint64 pid) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    struct Disconnect {
        xcb_connection_t* c;
        ~Disconnect() { xcb_disconnect(c); }
    } disconnect{c};
    if (xcb_connection_has_error(c)) {
        return false;
    }
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        std::free(r);
        return a;
    };
    const auto cardinals = [c](xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        std::vector<std::uint32_t> values;
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 16), nullptr);
        if (r && r->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            values.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return values;
    };
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    const xcb_atom_t typeAtom = atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t tooltip = atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) {
        return false;
    }
    bool found = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool popup = a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->override_redirect;
        std::free(a);
        const std::vector<std::uint32_t> owner = cardinals(children[i], pidAtom, XCB_ATOM_CARDINAL);
        const std::vector<std::uint32_t> types = cardinals(children[i], typeAtom, XCB_ATOM_ATOM);
        found = popup && owner.size() == 1 && owner[0] == pid &&
                std::find(types.begin(), types.end(), tooltip) == types.end();
    }
    std::free(tree);
    return found;
}

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runKestrola(const QProcessEnvironment& environment) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(KESTROLA_BINARY), {});
    ProgramRun r;
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

TEST_F(TrayTest, ASecondKestrolaOpensTheMenuOfTheFirst) {
    PrivateHome home;
    // What a crash left behind never keeps Kestrola from starting.
    QFile stale(home.dir.filePath(QStringLiteral("runtime/kestrola.lock")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("\x01garbled\n");
    stale.close();

    QProcess first;
    first.setProcessEnvironment(home.environment());
    first.start(QStringLiteral(KESTROLA_BINARY), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString socket = home.dir.filePath(QStringLiteral("runtime/kestrola.socket"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(socket); }, 10000))
        << "no socket at " << socket.toStdString() << ": "
        << first.readAllStandardError().toStdString();
    ASSERT_EQ(first.state(), QProcess::Running);
    // Only its owner may reach the socket.
    EXPECT_EQ(QFileInfo(socket).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_FALSE(showsMenu(first.processId()));

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const ProgramRun second = runKestrola(home.environment());
        EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
        EXPECT_EQ(second.out, QStringLiteral("Kestrola is already running; its menu is open.\n"));
        EXPECT_TRUE(second.err.isEmpty()) << second.err.toStdString();
        // Another start while the menu is open leaves it open.
        EXPECT_TRUE(waitFor([&] { return showsMenu(first.processId()); }, 5000));
    }

    // A stop signal ends it normally.
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // And the next start is allowed again, over the socket the first one left.
    QProcess third;
    third.setProcessEnvironment(home.environment());
    third.start(QStringLiteral(KESTROLA_BINARY), {});
    ASSERT_TRUE(third.waitForStarted());
    QTest::qWait(800);
    EXPECT_EQ(third.state(), QProcess::Running) << third.readAllStandardError().toStdString();
    third.terminate();
    EXPECT_TRUE(third.waitForFinished(10000));
}

TEST_F(TrayTest, ASecondKestrolaSaysSoWhenTheFirstDoesNotAnswer) {
    // An instance that holds the lock but is stuck: it never listens, or listens and never
    // answers.
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening);
        PrivateHome home;
        InstanceLock held(home.dir.filePath(QStringLiteral("runtime/kestrola.lock")));
        ASSERT_EQ(held.acquire(), std::nullopt);
        QLocalServer silent;
        if (listening) {
            ASSERT_TRUE(
                silent.listen(home.dir.filePath(QStringLiteral("runtime/kestrola.socket"))));
        }
        const ProgramRun second = runKestrola(home.environment());
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.err, QStringLiteral("kestrola: Kestrola is already running but did not "
                                             "answer within 3 seconds; it may be stuck.\n"));
        EXPECT_TRUE(second.out.isEmpty());
    }
}

TEST_F(TrayTest, AFolderWhereTheLockGoesIsNamedInOneLine) {
    PrivateHome home;
    ASSERT_TRUE(QDir(home.dir.path()).mkpath(QStringLiteral("runtime/kestrola.lock")));
    const ProgramRun run = runKestrola(home.environment());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("kestrola: the instance lock ") +
                           home.dir.filePath(QStringLiteral("runtime/kestrola.lock")) +
                           QStringLiteral(" is a folder; remove it and start Kestrola again\n"));
}

TEST_F(TrayTest, WithoutADisplayItSaysSoInOneLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "kestrola: no X display (DISPLAY is not set); Kestrola needs a desktop session.\n"},
        {":9999",
         "kestrola: cannot reach the X display :9999; Kestrola needs a desktop session.\n"},
    };
    for (const auto& [display, message] : cases) {
        SCOPED_TRACE(display);
        PrivateHome home;
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        QProcess kestrola;
        kestrola.setProcessEnvironment(env);
        kestrola.start(QStringLiteral(KESTROLA_BINARY), {});
        ASSERT_TRUE(kestrola.waitForFinished(10000));
        EXPECT_EQ(kestrola.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kestrola.exitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(kestrola.readAllStandardError()),
                  QString::fromUtf8(message));
    }
}

} // namespace
} // namespace kestrola::test
