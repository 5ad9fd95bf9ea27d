// Keys on Wayland: `kestrola send` against a headless sway, whose virtual keyboard reaches a real
// Wayland client (wev, which prints every key and modifier state it receives), and against a
// compositor without virtual keyboards (weston) or none at all.
#include "platform/linux/WaylandKeyboard.h"
#include "support/KestrolaRun.h"
#include "support/Wait.h"
#include "support/WaylandSession.h"
#include "support/XSession.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrola;
using test::WaylandSession;

namespace {

// What wev received: "+sym" for a press, "-sym" for a release, and for each press the modifiers
// that were down, as wev names them ("Control", "Shift", "Mod1").
struct Received {
    QStringList keys;
    QStringList modifiersAtPress;
};

Received parseWev(const QString& text) {
    Received received;
    static const QRegularExpression key(QStringLiteral(
        R"(wl_keyboard\] key: .*state: (\d) \((?:pressed|released)\)\s*\n\s*sym: (\S+))"));
    static const QRegularExpression depressed(QStringLiteral(R"(depressed: [0-9a-f]+:?([^\n]*))"));
    QString modifiers;
    qsizetype at = 0;
    while (true) {
        const QRegularExpressionMatch k = key.match(text, at);
        const QRegularExpressionMatch m = depressed.match(text, at);
        if (!k.hasMatch() && !m.hasMatch()) {
            break;
        }
        if (m.hasMatch() && (!k.hasMatch() || m.capturedStart() < k.capturedStart())) {
            modifiers = m.captured(1).simplified();
            at = m.capturedEnd();
            continue;
        }
        const bool press = k.captured(1) == QLatin1String("1");
        received.keys.append((press ? QStringLiteral("+") : QStringLiteral("-")) + k.captured(2));
        if (press) {
            received.modifiersAtPress.append(modifiers);
        }
        at = k.capturedEnd();
    }
    return received;
}

class WaylandKeyboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = new WaylandSession;
        setupError_ = new QString(session_->start(WaylandSession::Compositor::sway));
        if (!setupError_->isEmpty()) {
            return;
        }
        // A desktop has a keyboard of its own: the seat offers one to clients before the first
        // key of a `send`. Without it a client would take up the keyboard only once it came,
        // after its first keys.
        seatKeyboard_ = new platform::WaylandKeyboard;
        if (!seatKeyboard_->createSource()) {
            *setupError_ = seatKeyboard_->unavailableReason();
            return;
        }
        log_ = new QString(session_->runtimeDir() + QStringLiteral("/wev.log"));
        // wev writes a line at a time only when told to: its output goes to a file.
        wev_ = test::spawnLogged(QStringLiteral("stdbuf"),
                                 {QStringLiteral("-oL"), QStringLiteral("wev")}, *log_);
        // The window has the keyboard focus once the compositor says it entered it.
        if (wev_ < 0 || !test::waitFor([] {
                return wevOutput().contains(QLatin1String("wl_keyboard] enter"));
            })) {
            *setupError_ = QStringLiteral("wev did not get a focused window: ") + wevOutput();
        }
    }
    static void TearDownTestSuite() {
        test::terminate(wev_);
        delete seatKeyboard_;
        seatKeyboard_ = nullptr;
        delete session_;
        session_ = nullptr;
        delete setupError_;
        delete log_;
    }

    void SetUp() override { ASSERT_TRUE(setupError_->isEmpty()) << setupError_->toStdString(); }

    static QString wevOutput() {
        QFile file(*log_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static WaylandSession* session_;
    static QString* setupError_;
    static QString* log_;
    static pid_t wev_;
    static platform::WaylandKeyboard* seatKeyboard_;
};

WaylandSession* WaylandKeyboardTest::session_ = nullptr;
QString* WaylandKeyboardTest::setupError_ = nullptr;
QString* WaylandKeyboardTest::log_ = nullptr;
pid_t WaylandKeyboardTest::wev_ = -1;
platform::WaylandKeyboard* WaylandKeyboardTest::seatKeyboard_ = nullptr;

TEST_F(WaylandKeyboardTest, ChordsReachTheFocusedWaylandClientWithTheirModifiers) {
    struct Case {
        const char* name;
        QStringList arguments;
        QStringList keys;
        QStringList modifiersAtPress;
    };
    const Case cases[] = {
        {"Ctrl+N",
         {QStringLiteral("--key"), QStringLiteral("45"), QStringLiteral("--flags"),
          QStringLiteral("0x100000")},
         {QStringLiteral("+Control_L"), QStringLiteral("+n"), QStringLiteral("-n"),
          QStringLiteral("-Control_L")},
         {QString(), QStringLiteral("Control")}},
        {"Return alone",
         {QStringLiteral("--key"), QStringLiteral("36")},
         {QStringLiteral("+Return"), QStringLiteral("-Return")},
         {QString()}},
        {"a preset: Alt+Shift+Space",
         {QStringLiteral("Alt+Shift+Space")},
         {QStringLiteral("+Alt_L"), QStringLiteral("+Shift_L"), QStringLiteral("+space"),
          QStringLiteral("-space"), QStringLiteral("-Shift_L"), QStringLiteral("-Alt_L")},
         {QString(), QStringLiteral("Mod1"), QStringLiteral("Shift Mod1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = wevOutput().size();
        const test::ProgramRun run =
            test::runKestrola(QStringList{QStringLiteral("send")} + c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        Received received;
        const bool arrived = test::waitFor([&] {
            received = parseWev(wevOutput().mid(before));
            return received.keys.size() >= c.keys.size();
        });
        EXPECT_TRUE(arrived) << wevOutput().mid(before).toStdString();
        EXPECT_EQ(received.keys, c.keys);
        EXPECT_EQ(received.modifiersAtPress, c.modifiersAtPress);
    }
}

TEST_F(WaylandKeyboardTest, AKeyTheVirtualKeyboardLacksFailsAndSendsNothing) {
    const qsizetype before = wevOutput().size();
    const test::ProgramRun run =
        test::runKestrola({QStringLiteral("send"), QStringLiteral("Double-tap Fn")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
    // A key sent after it arrives alone: the refused chord left nothing behind.
    ASSERT_EQ(
        test::runKestrola({QStringLiteral("send"), QStringLiteral("--key"), QStringLiteral("36")})
            .exitCode,
        0);
    Received received;
    ASSERT_TRUE(test::waitFor([&] {
        received = parseWev(wevOutput().mid(before));
        return received.keys.size() >= 2;
    }));
    EXPECT_EQ(received.keys, (QStringList{QStringLiteral("+Return"), QStringLiteral("-Return")}));
}

// Where keys cannot be sent, `send` says why in one line and exits 1.
TEST(WaylandKeyboardUnavailableTest, SendSaysWhyInOneLine) {
    WaylandSession weston;
    const QString error = weston.start(WaylandSession::Compositor::weston);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    struct Case {
        const char* name;
        std::function<void(QProcessEnvironment&)> environment;
        QString line;
    };
    const Case cases[] = {
        {"a compositor without virtual keyboards", [](QProcessEnvironment&) {},
         QStringLiteral("kestrola: This Wayland desktop offers no virtual keyboard, so Kestrola "
                        "cannot send keys here.\n")},
        {"no compositor on WAYLAND_DISPLAY",
         [](QProcessEnvironment& e) {
             e.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-none"));
         },
         QStringLiteral("kestrola: Cannot reach the Wayland compositor wayland-none, so Kestrola "
                        "cannot send keys.\n")},
        // A Wayland session is told by XDG_SESSION_TYPE too; an X display beside it (XWayland)
        // would reach only X11 programs, so it is not used.
        {"a Wayland session without WAYLAND_DISPLAY, with an X display",
         [](QProcessEnvironment& e) {
             e.remove(QStringLiteral("WAYLAND_DISPLAY"));
             e.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
         },
         QStringLiteral("kestrola: Cannot reach the Wayland compositor wayland-0, so Kestrola "
                        "cannot send keys.\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        c.environment(environment);
        const test::ProgramRun run = test::runKestrola(
            {QStringLiteral("send"), QStringLiteral("--key"), QStringLiteral("45"),
             QStringLiteral("--flags"), QStringLiteral("0x100000")},
            environment);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.line);
        EXPECT_TRUE(run.out.isEmpty());
    }
}

} // namespace
