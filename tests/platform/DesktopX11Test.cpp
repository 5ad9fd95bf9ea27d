// Desktop over the real Linux layer: GIO launching desktop entries, EWMH with openbox on a private
// X server (started by the GUI test main), real X clients.
#include "actions/Desktop.h"
#include "platform/linux/GioWorkspace.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/X11Windows.h"
#include "support/KestrolaRun.h"
#include "support/ScopedEnvironment.h"
#include "support/Wait.h"
#include "support/XSession.h"
#include "support/XcbProperty.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <unistd.h>

namespace kestrola {
namespace {

using platform::ProcessId;

const QString xlogoId = QStringLiteral("org.test.Logo.desktop");
const QString xtermId = QStringLiteral("org.test.Terminal.desktop");
// Started through a wrapper that stays running while another process shows the window.
const QString wrappedLogoId = QStringLiteral("org.test.WrappedLogo.desktop");
// Started by the session bus, which names no process to the launcher.
const QString busLogoId = QStringLiteral("org.test.BusLogo.desktop");
const QString refuserId = QStringLiteral("org.test.Refuser.desktop");

using test::waitFor;

// An X connection of the test's own, to look at windows without the code under test.
class Observer {
public:
    Observer()
        : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Observer() { xcb_disconnect(c_); }

    xcb_atom_t atom(const char* name) { return test::internAtom(c_, name); }
    std::vector<std::uint32_t> property(xcb_window_t w, const char* name) {
        return test::cardinalProperty(c_, w, atom(name));
    }
    std::optional<xcb_window_t> active() {
        const auto v = property(root_, "_NET_ACTIVE_WINDOW");
        return v.empty() || v[0] == 0 ? std::nullopt : std::optional<xcb_window_t>(v[0]);
    }
    // Client windows whose WM_CLASS instance is `instance`.
    std::vector<xcb_window_t> clients(const char* instance) {
        std::vector<xcb_window_t> found;
        for (std::uint32_t w : property(root_, "_NET_CLIENT_LIST")) {
            const std::string wmClass =
                test::byteProperty(c_, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64);
            if (!wmClass.empty() && std::string(wmClass.c_str()) == instance) {
                found.push_back(w);
            }
        }
        return found;
    }
    bool hasState(xcb_window_t w, const char* state) {
        const auto states = property(w, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), atom(state)) != states.end();
    }
    // The frame's rectangle in root coordinates.
    QRect frame(xcb_window_t w) {
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0),
                                                  nullptr);
        QRect r;
        if (g && t) {
            r = QRect(t->dst_x, t->dst_y, g->width, g->height);
            const auto e = property(w, "_NET_FRAME_EXTENTS");
            if (e.size() == 4) {
                r.adjust(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
            }
        }
        std::free(g);
        std::free(t);
        return r;
    }
    void clientMessage(xcb_window_t w, const char* type, std::array<std::uint32_t, 5> data) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom(type);
        std::copy(data.begin(), data.end(), e.data.data32);
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }
    void minimize(xcb_window_t w) { clientMessage(w, "WM_CHANGE_STATE", {3, 0, 0, 0, 0}); }
    void resize(xcb_window_t w, int x, int y, int width, int height) {
        clientMessage(w, "_NET_MOVERESIZE_WINDOW",
                      {1u | (0xfu << 8) | (2u << 12), std::uint32_t(x), std::uint32_t(y),
                       std::uint32_t(width), std::uint32_t(height)});
    }
    void setText(xcb_window_t w, const char* property, const char* text) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), atom("UTF8_STRING"), 8,
                            std::strlen(text), text);
        xcb_flush(c_);
    }
    void destroy(xcb_window_t w) {
        xcb_destroy_window(c_, w);
        xcb_flush(c_);
    }
    // A window of the test's own that cannot change size: its smallest and largest sizes agree.
    xcb_window_t addFixedSizeWindow() {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 100, 100, 200, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // WM_NORMAL_HINTS: flags (PMinSize | PMaxSize), then pad, min and max sizes at 5..8.
        std::uint32_t hints[18] = {(1u << 4) | (1u << 5), 0, 0, 0, 0, 200, 120, 200, 120};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(c_, w);
        xcb_flush(c_);
        return w;
    }
    // A dock along the top edge, so the work area is smaller than the screen.
    xcb_window_t addTopDock(int height, int screenWidth) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, screenWidth, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &dock);
        const std::uint32_t strut[12] = {0, 0, std::uint32_t(height),          0, 0, 0, 0,
                                         0, 0, std::uint32_t(screenWidth - 1), 0, 0};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_map_window(c_, w);
        xcb_flush(c_);
        return w;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
};

class DesktopX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir();
        const QString data = dir_->filePath(QStringLiteral("data"));
        QDir().mkpath(data + QStringLiteral("/applications"));
        writeEntry(data, xlogoId, QStringLiteral("Test Logo"), QStringLiteral("xlogo"));
        writeEntry(data, xtermId, QStringLiteral("Test Terminal"),
                   QStringLiteral("xterm -class TestTerm"), QStringLiteral("TestTerm"));
        // Entries whose programs do not run here: their processes are found by what windows say.
        writeEntry(data, QStringLiteral("org.test.Gtk.desktop"), QStringLiteral("Gtk"),
                   QStringLiteral("xeyes"));
        writeEntry(data, QStringLiteral("org.test.Kde.desktop"), QStringLiteral("Kde"),
                   QStringLiteral("xeyes"));
        writeEntry(data, QStringLiteral("org.test.Sleeper.desktop"), QStringLiteral("Sleeper"),
                   QStringLiteral("sleep 600"));
        writeEntry(data, QStringLiteral("org.test.Shell.desktop"), QStringLiteral("Shell"),
                   QStringLiteral("sh"));
        // The shell stays as the process GIO started; the window is its child's.
        writeEntry(data, wrappedLogoId, QStringLiteral("Wrapped Logo"),
                   QStringLiteral("sh -c \"xlogo; true\""), QStringLiteral("XLogo"));
        writeEntry(data, busLogoId, QStringLiteral("Bus Logo"), QStringLiteral("xlogo"), {},
                   QStringLiteral("DBusActivatable=true\n"));
        // Launches that show nothing: a program that ends at once, one that is not installed,
        // and a launcher that hands over to a background child and ends (which is no failure).
        writeEntry(data, QStringLiteral("org.test.Quitter.desktop"), QStringLiteral("Quitter"),
                   QStringLiteral("false"));
        writeEntry(data, QStringLiteral("org.test.Ghost.desktop"), QStringLiteral("Ghost"),
                   QStringLiteral("kestrola-test-no-such-program --window"));
        writeEntry(data, QStringLiteral("org.test.Handover.desktop"), QStringLiteral("Handover"),
                   QStringLiteral("sh -c \"(sleep 0.5; exec xlogo) &\""), QStringLiteral("XLogo"));
        // Windows that keep themselves open whatever they are asked (see startRefuser()).
        writeEntry(data, refuserId, QStringLiteral("Refuser"), QStringLiteral("xlogo"),
                   QStringLiteral("Refuser"));
        QDir().mkpath(data + QStringLiteral("/dbus-1/services"));
        QFile service(data + QStringLiteral("/dbus-1/services/org.test.BusLogo.service"));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=org.test.BusLogo\nExec=/usr/bin/xlogo\n");
        qputenv("XDG_DATA_HOME", data.toLocal8Bit());
        qputenv("XDG_DATA_DIRS", dir_->filePath(QStringLiteral("none")).toLocal8Bit());
        qputenv("HOME", dir_->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir_->filePath(QStringLiteral("config")).toLocal8Bit());
        const QString runtime = dir_->filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static void writeEntry(const QString& data, const QString& id, const QString& name,
                           const QString& exec, const QString& wmClass = {},
                           const QString& extraLines = {}) {
        QFile f(data + QStringLiteral("/applications/") + id);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QString text =
            QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n").arg(name, exec);
        if (!wmClass.isEmpty()) {
            text += QStringLiteral("StartupWMClass=%1\n").arg(wmClass);
        }
        text += extraLines;
        f.write(text.toUtf8());
    }

    void TearDown() override {
        // Whatever a test started, launched through GIO or directly, ends with it.
        // The sleeper a launch started too, also when its test failed: the tests after it count
        // the sleepers of this display.
        for (const QString& id : {xlogoId, xtermId, QStringLiteral("org.test.Sleeper.desktop")}) {
            for (const platform::RunningApplication& app : workspace.runningApplications(id)) {
                ::kill(app.pid, SIGTERM);
                waitFor([&] { return workspace.isTerminated(app.pid); }, 3000);
            }
        }
        for (pid_t pid : children) {
            test::terminate(pid);
        }
    }

    static Assignment app(const QString& id, const QString& name, bool maximize = false) {
        return Assignment{
            QUrl::fromLocalFile(dir_->filePath(QStringLiteral("data/applications/") + id)), id,
            maximize, name};
    }

    // Starts a client directly, not through its entry, and waits for its window.
    xcb_window_t start(const QString& program, const QStringList& args, const char* instance) {
        const std::size_t before = observer.clients(instance).size();
        children.push_back(test::spawnQuiet(program, args));
        xcb_window_t window = 0;
        EXPECT_TRUE(waitFor([&] {
            const auto all = observer.clients(instance);
            if (all.size() > before) {
                window = all.back();
                return true;
            }
            return false;
        }));
        return window;
    }

    // A client of its own process whose window says it takes WM_DELETE_WINDOW and then ignores
    // every request, as a program that hangs does: its connection is held by a program that never
    // reads it. Ended in TearDown.
    void startRefuser() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            const xcb_window_t w = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 50, 50, 200, 150, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            const char wmClass[] = "refuser\0Refuser";
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                sizeof wmClass, wmClass);
            const xcb_atom_t deleteWindow = test::internAtom(c, "WM_DELETE_WINDOW");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, test::internAtom(c, "WM_PROTOCOLS"),
                                XCB_ATOM_ATOM, 32, 1, &deleteWindow);
            xcb_map_window(c, w);
            xcb_flush(c);
            // The connection stays open in a program that never reads from it. It runs with
            // this environment as it is now, so that it is seen to be on this display.
            const int fd = xcb_get_file_descriptor(c);
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
            char sleepProgram[] = "sleep";
            char seconds[] = "600";
            char* argv[] = {sleepProgram, seconds, nullptr};
            ::execvp(sleepProgram, argv);
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
        ASSERT_TRUE(waitFor([&] { return !observer.clients("refuser").empty(); }));
    }

    // The primary screen's usable area in root-window pixels.
    QRect primaryWorkArea() {
        const auto s = screens.screens();
        return QRect(0, int(s[0].frame.height() - s[0].usable.y() - s[0].usable.height()),
                     int(s[0].usable.width()), int(s[0].usable.height()));
    }

    // Processes whose parent is `pid`.
    static std::vector<ProcessId> childrenOf(ProcessId pid) {
        std::vector<ProcessId> found;
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/") + name + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray line = stat.readAll();
            const auto fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
            if (fields.size() > 1 && fields[1].toInt() == pid) {
                found.push_back(name.toInt());
            }
        }
        return found;
    }

    std::optional<ProcessId> activePid() {
        const auto w = observer.active();
        if (!w) {
            return std::nullopt;
        }
        const auto pid = observer.property(*w, "_NET_WM_PID");
        return pid.empty() ? std::nullopt : std::optional<ProcessId>(pid[0]);
    }

    static QTemporaryDir* dir_;
    Observer observer;
    platform::X11Windows windows;
    platform::GioWorkspace workspace{windows};
    platform::QtScreens screens;
    Desktop desktop{workspace, windows, screens};
    std::vector<pid_t> children;
};

QTemporaryDir* DesktopX11::dir_ = nullptr;

TEST_F(DesktopX11, presentLaunchesAClientThatIsNotRunning) {
    ASSERT_TRUE(workspace.runningApplications(xtermId).empty());
    EXPECT_EQ(QCoro::waitFor(desktop.present(app(xtermId, QStringLiteral("Test Terminal")))),
              std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !observer.clients("xterm").empty(); }));
    const auto running = workspace.runningApplications(xtermId);
    ASSERT_EQ(running.size(), 1u);
    // GIO recorded which entry started it.
    EXPECT_EQ(running[0].entryUrl, app(xtermId, {}).url);
    EXPECT_TRUE(waitFor([&] { return activePid() == running[0].pid; }));
}

TEST_F(DesktopX11, presentActivatesTheRunningCopyAndMaximizesItToTheWorkArea) {
    const xcb_window_t logo = start(QStringLiteral("xlogo"), {}, "xlogo");
    const xcb_window_t term = start(
        QStringLiteral("xterm"), {QStringLiteral("-class"), QStringLiteral("TestTerm")}, "xterm");
    ASSERT_TRUE(waitFor([&] { return observer.active() == term; }));
    const xcb_window_t dock = observer.addTopDock(30, 1280);
    ASSERT_TRUE(waitFor([&] {
        const auto s = screens.screens();
        return !s.empty() && s[0].usable.height() == 770;
    })) << "the work area never shrank for the dock";

    EXPECT_EQ(QCoro::waitFor(desktop.present(app(xlogoId, QStringLiteral("Test Logo"), true))),
              std::nullopt);
    EXPECT_EQ(observer.active(), logo);
    EXPECT_TRUE(waitFor([&] { return observer.frame(logo) == QRect(0, 30, 1280, 770); }));
    // Activating never started a second copy.
    EXPECT_EQ(observer.clients("xlogo").size(), 1u);
    observer.destroy(dock);
}

TEST_F(DesktopX11, presentMaximizesAnApplicationStartedThroughAWrapper) {
    EXPECT_EQ(
        QCoro::waitFor(desktop.present(app(wrappedLogoId, QStringLiteral("Wrapped Logo"), true))),
        std::nullopt);
    const std::vector<xcb_window_t> logos = observer.clients("xlogo");
    ASSERT_EQ(logos.size(), 1u);
    EXPECT_TRUE(waitFor([&] { return observer.frame(logos[0]) == primaryWorkArea(); }));
}

TEST_F(DesktopX11, presentActivatesAClientWithoutLaunchingAnother) {
    const xcb_window_t term = start(
        QStringLiteral("xterm"), {QStringLiteral("-class"), QStringLiteral("TestTerm")}, "xterm");
    const xcb_window_t logo = start(QStringLiteral("xlogo"), {}, "xlogo");
    ASSERT_TRUE(waitFor([&] { return observer.active() == logo; }));
    EXPECT_EQ(QCoro::waitFor(desktop.present(app(xtermId, QStringLiteral("Test Terminal")))),
              std::nullopt);
    EXPECT_EQ(observer.active(), term);
    EXPECT_EQ(observer.clients("xterm").size(), 1u);
}

TEST_F(DesktopX11, presentRestoresAMinimizedWindowAndResizesIt) {
    const xcb_window_t logo = start(QStringLiteral("xlogo"), {}, "xlogo");
    observer.resize(logo, 200, 200, 300, 200);
    observer.minimize(logo);
    ASSERT_TRUE(waitFor([&] { return observer.hasState(logo, "_NET_WM_STATE_HIDDEN"); }));

    EXPECT_EQ(QCoro::waitFor(desktop.present(app(xlogoId, QStringLiteral("Test Logo"), true))),
              std::nullopt);
    EXPECT_FALSE(observer.hasState(logo, "_NET_WM_STATE_HIDDEN"));
    const QRect usable = primaryWorkArea();
    EXPECT_TRUE(waitFor([&] { return observer.frame(logo) == usable; }));
}

TEST_F(DesktopX11, presentLeavesAFullScreenWindowAlone) {
    const xcb_window_t logo = start(QStringLiteral("xlogo"), {}, "xlogo");
    // _NET_WM_STATE add full screen.
    observer.clientMessage(logo, "_NET_WM_STATE",
                           {1, observer.atom("_NET_WM_STATE_FULLSCREEN"), 0, 2, 0});
    ASSERT_TRUE(waitFor([&] { return observer.hasState(logo, "_NET_WM_STATE_FULLSCREEN"); }));
    const QRect before = observer.frame(logo);
    EXPECT_EQ(QCoro::waitFor(desktop.present(app(xlogoId, QStringLiteral("Test Logo"), true))),
              std::nullopt);
    EXPECT_TRUE(observer.hasState(logo, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_EQ(observer.frame(logo), before);
}

TEST_F(DesktopX11, closeWindowClosesTheOnlyCopyAndRefusesTwo) {
    const Assignment logoApp = app(xlogoId, QStringLiteral("Test Logo"));
    EXPECT_EQ(desktop.closeWindow(logoApp), QStringLiteral("Test Logo isn’t running."));

    start(QStringLiteral("xlogo"), {}, "xlogo");
    start(QStringLiteral("xlogo"), {}, "xlogo");
    EXPECT_EQ(desktop.closeWindow(logoApp),
              QStringLiteral("Multiple copies of Test Logo are running."));
    test::terminate(children.back());
    children.pop_back();
    ASSERT_TRUE(waitFor([&] { return observer.clients("xlogo").size() == 1; }));

    // Voice mode closes windows from a worker thread.
    auto closing = std::async(std::launch::async, [&] { return desktop.closeWindow(logoApp); });
    EXPECT_EQ(closing.get(), QStringLiteral("Sent close request to Test Logo"));
    EXPECT_TRUE(waitFor([&] { return observer.clients("xlogo").empty(); }));
}

// The window manager is still busy with a window it has just restored and resized; a close
// request relayed through it then used to be dropped now and then. Several rounds, since it took
// one in a few.
TEST_F(DesktopX11, closeWindowClosesAWindowJustRestoredAndMaximized) {
    const Assignment logoApp = app(xlogoId, QStringLiteral("Test Logo"), true);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const xcb_window_t logo = start(QStringLiteral("xlogo"), {}, "xlogo");
        observer.resize(logo, 200, 200, 300, 200);
        observer.minimize(logo);
        ASSERT_TRUE(waitFor([&] { return observer.hasState(logo, "_NET_WM_STATE_HIDDEN"); }));
        EXPECT_EQ(QCoro::waitFor(desktop.present(logoApp)), std::nullopt);
        EXPECT_EQ(desktop.closeWindow(logoApp), QStringLiteral("Sent close request to Test Logo"));
        EXPECT_TRUE(observer.clients("xlogo").empty()) << "the window is still listed";
        // The program ends once its window is closed.
        EXPECT_TRUE(waitFor([&] { return workspace.isTerminated(children.back()); }));
        test::terminate(children.back());
        children.pop_back();
    }
}

TEST_F(DesktopX11, closeWindowSaysWhenTheWindowStays) {
    startRefuser();
    const std::vector<xcb_window_t> before = observer.clients("refuser");
    EXPECT_EQ(desktop.closeWindow(app(refuserId, QStringLiteral("Refuser")),
                                  std::chrono::milliseconds(500)),
              QStringLiteral("Refuser didn’t close its window."));
    EXPECT_EQ(observer.clients("refuser"), before);
}

TEST_F(DesktopX11, presentOfAProgramWithoutAWindowSaysSoAndIsNoFailure) {
    const QString sleeperId = QStringLiteral("org.test.Sleeper.desktop");
    ASSERT_TRUE(workspace.runningApplications(sleeperId).empty());
    // The launch waits its time for a window that never comes: a hang guard well beyond that,
    // also for a sanitizer's build.
    const test::ProgramRun cli = test::runKestrola({QStringLiteral("present"), sleeperId},
                                                   QProcessEnvironment::systemEnvironment(), 60000);
    ASSERT_TRUE(cli.finished);
    EXPECT_EQ(cli.exitCode, 0);
    EXPECT_EQ(cli.out, QStringLiteral("“Sleeper” started but shows no window yet.\n"));
    EXPECT_EQ(cli.err, QString());
    // It does run: the launch was no failure.
    EXPECT_EQ(workspace.runningApplications(sleeperId).size(), 1u);
}

TEST_F(DesktopX11, processesBelongToAnEntryByWhatTheirWindowsSayOrByTheirProgram) {
    const auto pids = [&](const char* id) {
        std::vector<ProcessId> found;
        for (const platform::RunningApplication& a :
             workspace.runningApplications(QString::fromLatin1(id))) {
            found.push_back(a.pid);
        }
        return found;
    };
    const xcb_window_t logo = start(QStringLiteral("xlogo"), {}, "xlogo");
    const ProcessId logoPid = children.back();
    EXPECT_TRUE(pids("org.test.Gtk.desktop").empty());
    observer.setText(logo, "_GTK_APPLICATION_ID", "org.test.Gtk");
    observer.setText(logo, "_KDE_NET_WM_DESKTOP_FILE", "org.test.Kde");
    EXPECT_EQ(pids("org.test.Gtk.desktop"), std::vector<ProcessId>{logoPid});
    EXPECT_EQ(pids("org.test.Kde.desktop"), std::vector<ProcessId>{logoPid});

    // A process without a window counts by its program, but only on this display.
    {
        test::ScopedEnvironment elsewhere;
        elsewhere.set("DISPLAY", ":999");
        children.push_back(test::spawnQuiet(QStringLiteral("sleep"), {QStringLiteral("600")}));
    }
    children.push_back(test::spawnQuiet(QStringLiteral("sleep"), {QStringLiteral("600")}));
    const ProcessId sleeper = children.back();
    EXPECT_TRUE(waitFor([&] { return pids("org.test.Sleeper.desktop").size() == 1; }));
    EXPECT_EQ(pids("org.test.Sleeper.desktop"), std::vector<ProcessId>{sleeper});

    // Helpers that a program starts as its own children are part of that copy.
    children.push_back(
        test::spawnQuiet(QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("sleep 600 & exec sleep 601")}));
    const ProcessId withHelper = children.back();
    EXPECT_TRUE(waitFor([&] {
        return pids("org.test.Sleeper.desktop") == std::vector<ProcessId>{sleeper, withHelper};
    }));
    const std::vector<ProcessId> helpers = childrenOf(withHelper);
    children.insert(children.end(), helpers.begin(), helpers.end());
    EXPECT_EQ(helpers.size(), 1u);

    // A shell runs anything: its processes say nothing about which application runs.
    children.push_back(test::spawnQuiet(
        QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do sleep 1; done")}));
    ASSERT_FALSE(workspace.isTerminated(children.back()));
    EXPECT_TRUE(pids("org.test.Shell.desktop").empty());
}

TEST_F(DesktopX11, aProcessesEntryIsWhatGioRecordedForThatVeryProcess) {
    const QString sleeperId = QStringLiteral("org.test.Sleeper.desktop");
    const QString recorded = dir_->filePath(QStringLiteral("elsewhere/Sleeper.desktop"));
    test::ScopedEnvironment record;
    record.set("GIO_LAUNCHED_DESKTOP_FILE", recorded.toLocal8Bit());
    // Launched from an entry: the record names this very process.
    children.push_back(test::spawnQuiet(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec sleep 600")}));
    const ProcessId launched = children.back();
    // Started by a program that was launched from an entry: it inherited that one's record.
    record.set("GIO_LAUNCHED_DESKTOP_FILE_PID", "1");
    children.push_back(test::spawnQuiet(QStringLiteral("sleep"), {QStringLiteral("600")}));
    const ProcessId inherited = children.back();
    record.restore();

    std::map<ProcessId, std::optional<QUrl>> entries;
    ASSERT_TRUE(waitFor([&] {
        entries.clear();
        for (const platform::RunningApplication& a : workspace.runningApplications(sleeperId)) {
            entries[a.pid] = a.entryUrl;
        }
        return entries.count(launched) && entries.count(inherited);
    }));
    EXPECT_EQ(entries[launched], QUrl::fromLocalFile(recorded));
    EXPECT_EQ(entries[inherited], app(sleeperId, {}).url);
}

TEST_F(DesktopX11, aFixedSizeWindowRefusesResizingButMoves) {
    const xcb_window_t fixed = observer.addFixedSizeWindow();
    ASSERT_TRUE(
        waitFor([&] { return !observer.property(fixed, "_NET_WM_ALLOWED_ACTIONS").empty(); }));
    const auto app =
        windows.forProcess(static_cast<ProcessId>(::getpid()), Desktop::presentRequestLimit);
    // The window manager may list the window a little after it has set its allowed actions.
    EXPECT_TRUE(waitFor([&] {
        const auto all = app->windows();
        return all && std::find(all->begin(), all->end(), fixed) != all->end();
    }));
    EXPECT_FALSE(app->setSize(fixed, QSizeF(600, 400)));
    // The size it has is no change to refuse.
    const std::optional<QSizeF> size = app->size(fixed);
    ASSERT_TRUE(size.has_value());
    EXPECT_TRUE(app->setSize(fixed, *size));
    EXPECT_TRUE(app->setPosition(fixed, QPointF(10, 10)));
    EXPECT_TRUE(waitFor([&] { return observer.frame(fixed).topLeft() == QPoint(10, 10); }));
    EXPECT_EQ(observer.frame(fixed).size(), app->size(fixed)->toSize());
    observer.destroy(fixed);
}

TEST_F(DesktopX11, commandLinePrintsThePanelsText) {
    // The panel's text is the only output: success on standard output, failure on standard
    // error.
    const auto run = [](const QStringList& args, QString* out) {
        const test::ProgramRun p =
            test::runKestrola(args, QProcessEnvironment::systemEnvironment(), 15000);
        *out = (p.exitCode == 0 ? p.out : p.err).trimmed();
        return p.exitCode;
    };
    QString out;
    EXPECT_EQ(run({QStringLiteral("present"), xlogoId}, &out), 0);
    EXPECT_EQ(out, QStringLiteral("Test Logo is in front"));
    ASSERT_TRUE(waitFor([&] { return !observer.clients("xlogo").empty(); }));
    // One request, right after the window is listed; the command answers once it is gone.
    EXPECT_EQ(run({QStringLiteral("close"), xlogoId}, &out), 0);
    EXPECT_EQ(out, QStringLiteral("Sent close request to Test Logo"));
    ASSERT_TRUE(observer.clients("xlogo").empty());
    EXPECT_EQ(run({QStringLiteral("close"), xlogoId}, &out), 1);
    EXPECT_EQ(out, QStringLiteral("kestrola: Test Logo isn’t running."));
    // Not a usage error: what is installed is found out at run time, like a missing file.
    EXPECT_EQ(run({QStringLiteral("present"), QStringLiteral("org.test.Missing.desktop")}, &out),
              1);
    EXPECT_EQ(out.count(QLatin1Char('\n')), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("org.test.Missing.desktop")));
}

TEST_F(DesktopX11, aLaunchThatShowsNoWindowSaysWhy) {
    struct Case {
        const char* id;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"org.test.Quitter.desktop", 1, "kestrola: “Quitter” quit before it opened a window."},
        {"org.test.Ghost.desktop", 1,
         "kestrola: “Ghost” cannot be started: kestrola-test-no-such-program is not installed."},
        {"org.test.Handover.desktop", 0, "Handover is in front"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const test::ProgramRun cli =
            test::runKestrola({QStringLiteral("present"), QString::fromLatin1(c.id)});
        ASSERT_TRUE(cli.finished);
        EXPECT_EQ(cli.exitCode, c.exitCode);
        const QString& said = c.exitCode == 0 ? cli.out : cli.err;
        EXPECT_EQ(said.toStdString(), std::string(c.says) + "\n");
    }
    EXPECT_FALSE(observer.clients("xlogo").empty()) << "the handed-over program shows its window";

    // Opening from a gesture finds the entry whose program is missing and says the same.
    EXPECT_EQ(QCoro::waitFor(desktop.open(
                  app(QStringLiteral("org.test.Ghost.desktop"), QStringLiteral("Ghost")))),
              QStringLiteral("“Ghost” cannot be started: kestrola-test-no-such-program is not "
                             "installed."));
}

// The command line runs in a process of its own, so the bus connection GIO keeps for the rest of a
// process's life never outlives the bus started here.
TEST_F(DesktopX11, presentMaximizesAnApplicationTheSessionBusStarts) {
    const QString bus = dir_->filePath(QStringLiteral("bus"));
    struct Daemon {
        pid_t pid;
        ~Daemon() { test::terminate(pid); }
    } daemon{test::spawnQuiet(QStringLiteral("dbus-daemon"),
                              {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"),
                               QStringLiteral("--address=unix:path=") + bus})};
    ASSERT_GT(daemon.pid, 0);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(bus); })) << "dbus-daemon did not start";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + bus);
    const test::ProgramRun cli = test::runKestrola(
        {QStringLiteral("present"), busLogoId, QStringLiteral("--maximize")}, environment);
    ASSERT_TRUE(cli.finished);
    EXPECT_EQ((cli.out + cli.err).trimmed().toStdString(), "Bus Logo is in front");
    EXPECT_EQ(cli.exitCode, 0);

    const std::vector<platform::RunningApplication> running =
        workspace.runningApplications(busLogoId);
    ASSERT_EQ(running.size(), 1u);
    const std::vector<xcb_window_t> logos = observer.clients("xlogo");
    ASSERT_EQ(logos.size(), 1u);
    EXPECT_TRUE(waitFor([&] { return observer.frame(logos[0]) == primaryWorkArea(); }));
    ::kill(running[0].pid, SIGTERM);
    EXPECT_TRUE(waitFor([&] { return workspace.isTerminated(running[0].pid); }, 3000));
}

TEST(X11WindowsHang, aServerThatStopsAnsweringNeverHoldsTheCallerForLong) {
    test::XServer server;
    ASSERT_EQ(server.start(), QString());
    test::ScopedEnvironment environment;
    environment.set("DISPLAY", server.display().toLocal8Bit());
    platform::X11Windows windows([] { return QPoint(); });
    platform::GioWorkspace workspace(windows);
    using namespace std::chrono_literals;
    ASSERT_TRUE(windows.forProcess(1, 300ms)->windows().has_value());

    server.freeze();
    // Each call gives up after its time limit; the generous wait only catches a call that hangs.
    auto calls = std::async(std::launch::async, [&] {
        const auto app = windows.forProcess(1, 300ms);
        const bool answered = app->windows().has_value() || app->focusedWindow().has_value();
        return answered || workspace.isActive(1) || windows.isTrusted();
    });
    ASSERT_EQ(calls.wait_for(10s), std::future_status::ready) << "a request hung";
    EXPECT_FALSE(calls.get());
}

} // namespace
} // namespace kestrola
