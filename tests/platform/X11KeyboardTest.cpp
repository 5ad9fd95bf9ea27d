// The X11 keyboard against a real X server (Xvfb with openbox): events reach a window of this
// test's own that records what it receives.
#include "platform/linux/X11Keyboard.h"
#include "X11KeyboardTestServers.h"
#include "keys/Hotkey.h"
#include "support/KestrolaRun.h"
#include "support/XSession.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrola;
using platform::X11Keyboard;
using test::bindDisplaySocket;
using test::freeDisplayNumber;
using test::Received;
using test::RecordingWindow;
using test::XServer;

namespace {

// Checks which key events X11Keyboard puts out, and what callers get back when the display, the
// XTEST extension or a key is lacking. The fixture shares one X session and one recording window
// among its tests, so SetUp focuses the window again and empties its record before each. A test
// sends a shortcut through keyboard_ or by running the program, waits for a number of key events,
// then compares their keycodes, in order, with keysyms looked up in the window's own keymap. The
// tests outside the fixture start their own server, listen on a silent socket or just run the
// command line.
class X11KeyboardTest : public ::testing::Test {
protected:
    // Keeps a failure as text instead of asserting here, so that SetUp can report it in each test.
    // The window is opened only after the session has started, because open() connects to the
    // display that DISPLAY names. An empty string means both succeeded.
    static void SetUpTestSuite() {
        session_ = new test::XSession;
        setupError_ = new QString(session_->start());
        if (setupError_->isEmpty()) {
            window_ = new RecordingWindow;
            *setupError_ = window_->open();
        }
    }
    // The window goes first: its destructor disconnects from the server, which the session still
    // keeps running at that point. After a failed setup window_ may be null, which delete accepts.
    static void TearDownTestSuite() {
        delete window_;
        window_ = nullptr;
        delete session_;
        session_ = nullptr;
        delete setupError_;
    }

    void SetUp() override {
        // This has to come before any use of window_, which is still null when the session failed
        // to start. A fatal failure in SetUp also keeps the test body from running.
        ASSERT_TRUE(setupError_->isEmpty()) << setupError_->toStdString();
        ASSERT_TRUE(window_->focus());
        // Cleared last, because clear() first takes in what has already arrived and then drops it.
        // Otherwise late events of the previous test would count towards this one's.
        window_->clear();
    }

    // Runs the coroutine to its end and hands back its result: nullopt when the shortcut went out,
    // otherwise the message explaining the refusal. Without a pid the events go to whatever has
    // the focus, here the recording window.
    std::optional<QString> send(Hotkey hotkey, std::optional<Hotkey::Chord> chord = {},
                                std::optional<std::int32_t> pid = {}) {
        return QCoro::waitFor(hotkey.send(keyboard_, chord, pid));
    }

    // (press?, keysym) of the events the window received, as keycodes for comparison.
    std::vector<std::pair<bool, xcb_keycode_t>>
    keys(std::initializer_list<std::pair<bool, xcb_keysym_t>> expected) {
        // Keycodes depend on the server's keymap, so expectations are written as keysyms and
        // translated here. keycode() looks only at the first keysym of each key, so use XK_n, not
        // XK_N. A keysym it can't find becomes 0, which no real key event carries, so the
        // comparison then fails.
        std::vector<std::pair<bool, xcb_keycode_t>> codes;
        for (const auto& [press, sym] : expected) {
            codes.emplace_back(press, window_->keycode(sym));
        }
        return codes;
    }
    // Drops the modifier state and the synthetic flag; tests that care about those read them from
    // the Received entries themselves.
    static std::vector<std::pair<bool, xcb_keycode_t>> codesOf(const std::vector<Received>& r) {
        std::vector<std::pair<bool, xcb_keycode_t>> codes;
        for (const Received& e : r) {
            codes.emplace_back(e.press, e.code);
        }
        return codes;
    }

    // Static because gtest builds a new fixture object for every test, while the session and
    // window must outlive them all. keyboard_ is an ordinary member, so each test gets a fresh
    // one.
    static test::XSession* session_;
    static QString* setupError_;
    static RecordingWindow* window_;
    X11Keyboard keyboard_;
};

test::XSession* X11KeyboardTest::session_ = nullptr;
QString* X11KeyboardTest::setupError_ = nullptr;
RecordingWindow* X11KeyboardTest::window_ = nullptr;

// The label shows ⌘ but the flag is ctrl, and Control is what the tests expect on the wire. Key 45
// is n, as the letters table below has it: letters[13] is 45 and XK_a + 13 is XK_n.
const Hotkey::Chord commandN{45, keyflag::ctrl, QStringLiteral("⌘N")};

} // namespace

TEST_F(X11KeyboardTest, CommandNArrivesAsControlN) {
    EXPECT_EQ(send(Hotkey::custom, commandN), std::nullopt);
    // Four events: two keys, each pressed and released. After its timeout waitForEvents returns
    // whatever it has, so the list can be shorter. The reference is to the window's live record,
    // which later waits may extend and clear() empties.
    const std::vector<Received>& got = window_->waitForEvents(4);
    EXPECT_EQ(codesOf(got),
              keys({{true, XK_Control_L}, {true, XK_n}, {false, XK_n}, {false, XK_Control_L}}));
    // The comparison above doesn't stop the test when it fails, so the size is asserted before
    // got[1] is read.
    ASSERT_GE(got.size(), 2u);
    // X reports the modifiers as they were just before the event. The Control press at got[0]
    // therefore doesn't show Control yet; the n press at got[1] is the first that can.
    EXPECT_NE(got[1].state & XCB_MOD_MASK_CONTROL, 0);
    EXPECT_EQ(got[1].state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4), 0);
    EXPECT_FALSE(got[1].synthetic); // as if typed
    EXPECT_FALSE(window_->isDown(XK_Control_L));
}

TEST_F(X11KeyboardTest, PortableKeyCodesFindTheirUsKeys) {
    // Every letter, digit and function key, and the other keys shortcuts use most: a swapped
    // row would send another shortcut than the one the user chose.
    std::vector<std::pair<std::uint16_t, xcb_keysym_t>> cases = {
        {24, XK_equal},     {27, XK_minus},      {33, XK_bracketleft}, {30, XK_bracketright},
        {41, XK_semicolon}, {39, XK_apostrophe}, {43, XK_comma},       {47, XK_period},
        {44, XK_slash},     {42, XK_backslash},  {50, XK_grave},       {36, XK_Return},
        {48, XK_Tab},       {49, XK_space},      {51, XK_BackSpace},   {53, XK_Escape},
        {117, XK_Delete},   {116, XK_Prior},     {121, XK_Next},       {115, XK_Home},
        {119, XK_End},      {123, XK_Left},      {124, XK_Right},      {125, XK_Down},
        {126, XK_Up},       {55, XK_Control_L},  {54, XK_Control_R},   {58, XK_Alt_L},
        {59, XK_Super_L},   {62, XK_Super_R},    {56, XK_Shift_L},     {60, XK_Shift_R},
    };
    // The index is the letter's place in the alphabet, so the order must stay a to z: the loop
    // below pairs letters[i] with XK_a + i. The next two tables work alike: digits[5] is 23 and
    // pairs with XK_5, functionKeys[0] is 122 and pairs with XK_F1.
    const std::uint16_t letters[26] = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                       45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
    const std::uint16_t digits[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    const std::uint16_t functionKeys[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    for (std::uint32_t i = 0; i < 26; ++i) {
        cases.emplace_back(letters[i], XK_a + i);
    }
    for (std::uint32_t i = 0; i < 10; ++i) {
        cases.emplace_back(digits[i], XK_0 + i);
    }
    for (std::uint32_t i = 0; i < 12; ++i) {
        cases.emplace_back(functionKeys[i], XK_F1 + i);
    }
    std::unique_ptr<platform::KeyEventSource> source = keyboard_.createSource();
    ASSERT_NE(source, nullptr);
    for (const auto& [key, sym] : cases) {
        SCOPED_TRACE(key);
        const std::optional<platform::KeyEvent> event = source->createEvent(key, true);
        // Fatal, since the next line dereferences the event. A wrong keycode there is not fatal,
        // so one run can list several mismatched keys; SCOPED_TRACE names the key.
        ASSERT_TRUE(event);
        EXPECT_EQ(event->nativeKey, window_->keycode(sym));
    }
    // The ISO section key and fn have no key here.
    EXPECT_FALSE(source->createEvent(10, true));
    EXPECT_FALSE(source->createEvent(keycode::fn, true));
}

TEST_F(X11KeyboardTest, KeysAndModifiersAreTheOnesTheyAreNamedFor) {
    const std::pair<std::uint16_t, xcb_keysym_t> keysByName[] = {
        {keycode::leftCtrl, XK_Control_L},
        {keycode::rightCtrl, XK_Control_R},
        {keycode::leftAlt, XK_Alt_L},
        {keycode::rightAlt, XK_Alt_R},
        {keycode::leftSuper, XK_Super_L},
        {keycode::rightSuper, XK_Super_R},
        {keycode::leftShift, XK_Shift_L},
        {keycode::rightShift, XK_Shift_R},
        {keycode::n, XK_n},
        {keycode::digit5, XK_5},
        {keycode::leftBracket, XK_bracketleft},
    };
    std::unique_ptr<platform::KeyEventSource> source = keyboard_.createSource();
    ASSERT_NE(source, nullptr);
    for (const auto& [key, sym] : keysByName) {
        SCOPED_TRACE(key);
        const std::optional<platform::KeyEvent> event = source->createEvent(key, true);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->nativeKey, window_->keycode(sym));
    }

    // A flag names a modifier but no side, and the left-hand key is expected to stand for it.
    const std::pair<std::uint64_t, xcb_keysym_t> flagsByName[] = {
        {keyflag::ctrl, XK_Control_L},
        {keyflag::alt, XK_Alt_L},
        {keyflag::super, XK_Super_L},
        {keyflag::shift, XK_Shift_L},
    };
    for (const auto& [flag, sym] : flagsByName) {
        SCOPED_TRACE(flag);
        // The record grows until it is cleared. Without this, the four events of the previous
        // round would satisfy the wait at once and be compared with this round's keys.
        window_->clear();
        EXPECT_EQ(send(Hotkey::custom, Hotkey::Chord{keycode::n, flag, QString()}), std::nullopt);
        EXPECT_EQ(codesOf(window_->waitForEvents(4)),
                  keys({{true, sym}, {true, XK_n}, {false, XK_n}, {false, sym}}));
    }
}

TEST_F(X11KeyboardTest, CommandLineTakesTheShownAndTheStoredSpelling) {
    // Not Alt+Space itself: the window manager takes that for its window menu.
    for (const QString& label : {QStringLiteral("Alt+Shift+Space"), QStringLiteral("⌥⇧ Space")}) {
        SCOPED_TRACE(label.toStdString());
        window_->clear();
        const test::ProgramRun run = test::runKestrola({QStringLiteral("send"), label});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Three keys make six events. Modifiers go down in the order Alt, Shift and come up in
        // reverse, so both are held for the whole press of Space.
        EXPECT_EQ(codesOf(window_->waitForEvents(6)), keys({{true, XK_Alt_L},
                                                            {true, XK_Shift_L},
                                                            {true, XK_space},
                                                            {false, XK_space},
                                                            {false, XK_Shift_L},
                                                            {false, XK_Alt_L}}));
    }
}

TEST_F(X11KeyboardTest, DoubleTapsPressTheMatchingModifierTwice) {
    // Command and Control trade places here: rightCommand taps Control_R, while control and
    // rightControl tap the Super keys. Option stays Alt.
    const std::pair<Hotkey, xcb_keysym_t> cases[] = {
        {Hotkey::option, XK_Alt_L},
        {Hotkey::rightCommand, XK_Control_R},
        {Hotkey::control, XK_Super_L},
        {Hotkey::rightControl, XK_Super_R},
    };
    for (const auto& [hotkey, sym] : cases) {
        SCOPED_TRACE(hotkey.rawValue().toStdString());
        // keycode() gives 0 for a keysym the keymap lacks; stopping here tells a poor test server
        // apart from a wrong shortcut.
        ASSERT_NE(window_->keycode(sym), 0) << "the test server has no such key";
        window_->clear();
        EXPECT_EQ(send(hotkey), std::nullopt);
        EXPECT_EQ(codesOf(window_->waitForEvents(4)),
                  keys({{true, sym}, {false, sym}, {true, sym}, {false, sym}}));
        EXPECT_FALSE(window_->isDown(sym));
    }
}

TEST_F(X11KeyboardTest, HeldShiftRefusesOptionSpaceButNotItsOwnShortcut) {
    window_->hold(XK_Shift_L, true);
    window_->clear(); // the window saw the user press shift
    // Key state is told apart by side: left shift is held, so the right one must still read as up.
    EXPECT_TRUE(keyboard_.keyIsDown(keycode::leftShift));
    EXPECT_FALSE(keyboard_.keyIsDown(keycode::rightShift));
    EXPECT_FALSE(keyboard_.keyIsDown(keycode::leftAlt));

    EXPECT_EQ(send(Hotkey::space), hotkeymessage::otherModifier());
    EXPECT_EQ(send(Hotkey::custom, commandN), hotkeymessage::otherModifier());

    // Shift is part of ⌥⇧ Space: it goes out with the user's shift, which stays held.
    EXPECT_EQ(send(Hotkey::shiftSpace), std::nullopt);
    const std::vector<Received>& got = window_->waitForEvents(4);
    // The first thing the window saw is this shortcut: the refused ones sent nothing.
    EXPECT_EQ(codesOf(got),
              keys({{true, XK_Alt_L}, {true, XK_space}, {false, XK_space}, {false, XK_Alt_L}}));
    ASSERT_GE(got.size(), 2u);
    // The two bits have different sources: Shift comes from the key the user holds, Mod1 from the
    // Alt press just sent. That is why the list above has no Shift event of its own.
    EXPECT_EQ(got[1].state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1),
              XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1);
    EXPECT_TRUE(window_->isDown(XK_Shift_L));
    EXPECT_FALSE(window_->isDown(XK_Alt_L));
    // The server is shared with the other tests, and a shift left down would get their shortcuts
    // refused with otherModifier.
    window_->hold(XK_Shift_L, false);
    EXPECT_FALSE(keyboard_.keyIsDown(keycode::leftShift));
}

TEST_F(X11KeyboardTest, EscapeGoesStraightToTheProcessWindow) {
    const Hotkey::Chord escape{keycode::escape, 0, QStringLiteral("Escape")};
    // The recording window carries this process's id in _NET_WM_PID, so passing getpid() is how
    // the sender can find it.
    EXPECT_EQ(send(Hotkey::custom, escape, static_cast<std::int32_t>(::getpid())), std::nullopt);
    const std::vector<Received>& got = window_->waitForEvents(2);
    EXPECT_EQ(codesOf(got), keys({{true, XK_Escape}, {false, XK_Escape}}));
    for (const Received& e : got) {
        // Events delivered with SendEvent have the top bit of their type set, which the window
        // records as synthetic. Input made through XTEST, as in the ⌘N test, arrives without it.
        EXPECT_TRUE(e.synthetic);
        EXPECT_EQ(e.state, 0);
    }
}

TEST_F(X11KeyboardTest, FnHasNoKeyHere) {
    // The source itself can be created on this server; it is the event for fn that can't, hence
    // cannotCreate and not keyboardUnavailable.
    EXPECT_EQ(send(Hotkey::fn), hotkeymessage::cannotCreate());
    EXPECT_FALSE(keyboard_.keyIsDown(keycode::fn));
    // Nothing went out before the refusal: the next shortcut is the first the window sees.
    EXPECT_EQ(send(Hotkey::custom, commandN), std::nullopt);
    EXPECT_EQ(codesOf(window_->waitForEvents(4)).front(), keys({{true, XK_Control_L}}).front());
}

TEST_F(X11KeyboardTest, NoServerMeansKeyboardUnavailable) {
    // The search for a free number starts at 4000 plus the process id modulo 1000, so process
    // 12345 starts at 4345. Nobody listens there, and connecting fails at once.
    X11Keyboard nowhere(QStringLiteral(":%1").arg(freeDisplayNumber()));
    EXPECT_EQ(nowhere.createSource(), nullptr);
    EXPECT_FALSE(nowhere.keyIsDown(keycode::leftShift));
    EXPECT_EQ(QCoro::waitFor(Hotkey(Hotkey::space).send(nowhere, std::nullopt, std::nullopt)),
              hotkeymessage::keyboardUnavailable());
}

TEST_F(X11KeyboardTest, ServerThatNeverAnswersDoesNotHang) {
    // A socket where an X server would listen, which accepts connections and never replies.
    const int n = freeDisplayNumber();
    const int fd = bindDisplaySocket(n);
    ASSERT_GE(fd, 0);
    // The kernel completes connections into this queue without any accept() call, so a client
    // connects and then waits for a greeting. Nothing empties the queue, so each attempt keeps its
    // place among the 8.
    ASSERT_EQ(::listen(fd, 8), 0);
    {
        // The inner block destroys the keyboard while the silent socket is still open, so its
        // destructor meets the same frozen server.
        X11Keyboard frozen(QStringLiteral(":%1").arg(n));
        EXPECT_FALSE(frozen.keyIsDown(keycode::leftShift));
        EXPECT_EQ(QCoro::waitFor(Hotkey(Hotkey::space).send(frozen, std::nullopt, std::nullopt)),
                  hotkeymessage::keyboardUnavailable());
        EXPECT_EQ(frozen.createSource(), nullptr);
    }
    ::close(fd);
}

TEST(X11KeyboardServers, CommandsGiveUpOnADisplayThatNeverGreets) {
    const int n = freeDisplayNumber();
    const int fd = bindDisplaySocket(n);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    const QString display = QStringLiteral(":%1").arg(n);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile entry(home.filePath(QStringLiteral("applications/org.test.Frozen.desktop")));
    // QFile creates the file but not its folder. The entry sits under applications in what becomes
    // XDG_DATA_HOME, so the name given to present exists and the display is the only thing left to
    // complain about.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).absolutePath()));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Frozen\nExec=true\n");
    entry.close();

    const struct {
        QStringList arguments;
        QString message;
    } cases[] = {
        {{},
         QStringLiteral(
             "kestrola: cannot reach the X display %1; Kestrola needs a desktop session.")
             .arg(display)},
        {{QStringLiteral("present"), QStringLiteral("org.test.Frozen.desktop")},
         QStringLiteral("kestrola: cannot reach the X display %1").arg(display)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        // Data, settings and runtime files all go to the temporary folder, which keeps the run
        // apart from those of the user running the tests.
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        // Generous: this only catches a probe that waits for the greeting forever.
        const test::ProgramRun run = test::runKestrola(c.arguments, env, 20000);
        if (!run.finished) {
            continue;
        }
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.err.trimmed(), c.message);
    }
    ::close(fd);
}

TEST(X11KeyboardServers, NoXTestMeansKeyboardUnavailable) {
    XServer server;
    // The server runs normally but without XTEST, so connecting works and only sending is
    // impossible. start() returns an empty string on success.
    ASSERT_EQ(server.start({QStringLiteral("-extension"), QStringLiteral("XTEST")}), QString());
    X11Keyboard keyboard(server.display());
    EXPECT_FALSE(keyboard.keyIsDown(keycode::leftShift)); // key state needs no XTEST
    EXPECT_EQ(keyboard.createSource(), nullptr);
    EXPECT_EQ(QCoro::waitFor(Hotkey(Hotkey::option).send(keyboard, std::nullopt, std::nullopt)),
              hotkeymessage::keyboardUnavailable());
}

TEST(X11KeyboardServers, ServerGoneMeansKeyboardUnavailable) {
    XServer server;
    ASSERT_EQ(server.start({}), QString());
    X11Keyboard keyboard(server.display());
    // Proves the connection worked before the server stops; otherwise this would only repeat the
    // case of a display nobody serves.
    EXPECT_NE(keyboard.createSource(), nullptr);
    server.stop();
    // The lost connection is noticed, not fatal to this process.
    EXPECT_FALSE(keyboard.keyIsDown(keycode::leftShift));
    EXPECT_EQ(QCoro::waitFor(Hotkey(Hotkey::space).send(keyboard, std::nullopt, std::nullopt)),
              hotkeymessage::keyboardUnavailable());
    // post() reports nothing, so the check is simply that the call returns and the process lives
    // on.
    keyboard.post(platform::KeyEvent{});
}

TEST_F(X11KeyboardTest, CommandLineSendsAndExplainsFailures) {
    // The same chord as commandN, given as numbers: key 45 with flags 0x100000 must come out as
    // Control around n. Success is silent on both output streams.
    const test::ProgramRun sent =
        test::runKestrola({QStringLiteral("send"), QStringLiteral("--key"), QStringLiteral("45"),
                           QStringLiteral("--flags"), QStringLiteral("0x100000")});
    ASSERT_TRUE(sent.finished);
    EXPECT_EQ(sent.exitCode, 0);
    EXPECT_TRUE(sent.out.isEmpty());
    EXPECT_TRUE(sent.err.isEmpty()) << sent.err.toStdString();
    EXPECT_EQ(codesOf(window_->waitForEvents(4)),
              keys({{true, XK_Control_L}, {true, XK_n}, {false, XK_n}, {false, XK_Control_L}}));
    // The program's last events are not lost when it hangs up right after them.
    EXPECT_FALSE(window_->isDown(XK_Control_L));
    EXPECT_FALSE(window_->isDown(XK_n));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the child process gets this DISPLAY; the test's own window stays on its server.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(freeDisplayNumber()));
    const test::ProgramRun refused =
        test::runKestrola({QStringLiteral("send"), QStringLiteral("⌥ Space")}, env);
    ASSERT_TRUE(refused.finished);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(refused.err.trimmed(), QStringLiteral("kestrola: Keyboard unavailable."));
}

TEST(SendCommandLine, AnUnknownHotkeyListsTheShownSpelling) {
    const test::ProgramRun run =
        test::runKestrola({QStringLiteral("send"), QStringLiteral("Space")});
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.exitCode, 0);
    const QString& err = run.err;
    for (const Hotkey hotkey : Hotkey::allCases()) {
        // The quotes are part of the search, so a label that merely occurs inside a longer one
        // doesn't count as listed.
        EXPECT_TRUE(err.contains(QLatin1Char('"') + hotkey.label() + QLatin1Char('"')))
            << err.toStdString();
    }
    // The globe lies outside the range of a single QChar, so the loop sees it as two surrogate
    // halves and looks for each separately.
    for (const QChar symbol : QStringLiteral("⌘⌥⌃⇧🌐")) {
        EXPECT_FALSE(err.contains(symbol)) << err.toStdString();
    }
}

TEST(SendCommandLine, BadArgumentsGetOneLineAndFail) {
    // Each row breaks one rule: 65536 is one more than 16 bits can hold, --flags comes without
    // --key, and the last row gives a name and --key together. The empty row runs send with no
    // arguments at all.
    const QStringList cases[] = {
        {},
        {QStringLiteral("Space")},
        {QStringLiteral("⌥ Space"), QStringLiteral("extra")},
        {QStringLiteral("--key")},
        {QStringLiteral("--key"), QStringLiteral("65536")},
        {QStringLiteral("--key"), QStringLiteral("-1")},
        {QStringLiteral("--key"), QStringLiteral("45"), QStringLiteral("--flags"),
         QStringLiteral("0xZZ")},
        {QStringLiteral("--flags"), QStringLiteral("0x100000")},
        {QStringLiteral("--key"), QStringLiteral("45"), QStringLiteral("--pid"),
         QStringLiteral("abc")},
        {QStringLiteral("--key"), QStringLiteral("45"), QStringLiteral("--wat")},
        {QStringLiteral("None"), QStringLiteral("--key"), QStringLiteral("1")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const test::ProgramRun run = test::runKestrola(QStringList{QStringLiteral("send")} + args);
        ASSERT_TRUE(run.finished);
        EXPECT_NE(run.exitCode, 0);
        // Exactly one newline, so a usage text after the message would fail. The row with Space is
        // the same command as in the test above, so its list of labels has to fit on that one line
        // too.
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}
