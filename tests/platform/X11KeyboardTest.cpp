// The X11 keyboard against a real X server (Xvfb with openbox): events reach a window of this
// test's own that records what it receives.
#include "platform/linux/X11Keyboard.h"
#include "actions/HotkeySend.h"
#include "support/XSession.h"

#include <QCoroTask>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestrola;
using platform::X11Keyboard;

namespace {

struct Received {
    bool press;
    xcb_keycode_t code;
    std::uint16_t state;
    bool synthetic;
};

// A mapped, focused window that records the key events it receives, and an XTest "user" that
// can hold keys down.
class RecordingWindow {
public:
    QString open() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_) != 0) {
            return QStringLiteral("cannot connect to the test display");
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        // A busy machine may hold a key past the repeat delay; the order of events is what
        // these tests check, so the server does not repeat keys.
        const std::uint32_t repeatOff = XCB_AUTO_REPEAT_MODE_OFF;
        xcb_change_keyboard_control(c_, XCB_KB_AUTO_REPEAT_MODE, &repeatOff);
        window_ = xcb_generate_id(c_);
        const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 10, 10, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                          &mask);
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        // Openbox announces itself a moment before it handles map requests; one sent in that
        // moment is lost, so ask again until the window shows.
        for (int attempt = 0; attempt < 20 && !mapped_; ++attempt) {
            xcb_map_window(c_, window_);
            xcb_flush(c_);
            waitUntil([&] { return mapped_; }, std::chrono::milliseconds(250));
        }
        if (!mapped_) {
            return QStringLiteral("the test window was not mapped");
        }
        loadKeymap();
        return focus() ? QString() : QStringLiteral("the test window did not get the focus");
    }

    ~RecordingWindow() {
        if (c_ != nullptr) {
            xcb_disconnect(c_);
        }
    }

    bool focus() {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        return waitUntil([&] {
            auto* reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
            const bool focused = reply != nullptr && reply->focus == window_;
            std::free(reply);
            return focused;
        });
    }

    xcb_keycode_t keycode(xcb_keysym_t sym) const {
        for (std::size_t i = 0; i * perCode_ < syms_.size(); ++i) {
            if (syms_[i * perCode_] == sym) {
                return static_cast<xcb_keycode_t>(minCode_ + i);
            }
        }
        return 0;
    }

    // What the user does with the physical keyboard.
    void hold(xcb_keysym_t sym, bool down) {
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(sym),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
        waitUntil([&] { return isDown(sym) == down; });
    }

    bool isDown(xcb_keysym_t sym) {
        auto* reply = xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr);
        const xcb_keycode_t code = keycode(sym);
        const bool down = reply != nullptr && (reply->keys[code / 8] & (1 << (code % 8))) != 0;
        std::free(reply);
        return down;
    }

    // Waits (generously) until `count` key events arrived.
    const std::vector<Received>& waitForEvents(std::size_t count) {
        waitUntil([&] { return received_.size() >= count; });
        return received_;
    }

    void clear() {
        pump();
        received_.clear();
    }

    template <typename Predicate>
    bool waitUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            pump();
            if (done()) {
                return true;
            }
            pollfd pfd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&pfd, 1, 10);
        }
        return false;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t a = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
        return a;
    }

    void loadKeymap() {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        minCode_ = setup->min_keycode;
        auto* reply = xcb_get_keyboard_mapping_reply(
            c_,
            xcb_get_keyboard_mapping(c_, setup->min_keycode,
                                     setup->max_keycode - setup->min_keycode + 1),
            nullptr);
        perCode_ = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
        std::free(reply);
    }

    void pump() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                if (key->event == window_) {
                    received_.push_back({type == XCB_KEY_PRESS, key->detail, key->state,
                                         (event->response_type & 0x80) != 0});
                }
            } else if (type == XCB_MAP_NOTIFY) {
                mapped_ = true;
            }
            std::free(event);
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    bool mapped_ = false;
    xcb_keycode_t minCode_ = 0;
    std::size_t perCode_ = 1;
    std::vector<xcb_keysym_t> syms_;
    std::vector<Received> received_;
};

class X11KeyboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = new test::XSession;
        setupError_ = new QString(session_->start());
        if (setupError_->isEmpty()) {
            window_ = new RecordingWindow;
            *setupError_ = window_->open();
        }
    }
    static void TearDownTestSuite() {
        delete window_;
        window_ = nullptr;
        delete session_;
        session_ = nullptr;
        delete setupError_;
    }

    void SetUp() override {
        ASSERT_TRUE(setupError_->isEmpty()) << setupError_->toStdString();
        ASSERT_TRUE(window_->focus());
        window_->clear();
    }

    std::optional<QString> send(Hotkey hotkey, std::optional<Hotkey::Chord> chord = {},
                                std::optional<std::int32_t> pid = {}) {
        return QCoro::waitFor(hotkey.send(keyboard_, chord, pid));
    }

    // (press?, keysym) of the events the window received, as keycodes for comparison.
    std::vector<std::pair<bool, xcb_keycode_t>>
    keys(std::initializer_list<std::pair<bool, xcb_keysym_t>> expected) {
        std::vector<std::pair<bool, xcb_keycode_t>> codes;
        for (const auto& [press, sym] : expected) {
            codes.emplace_back(press, window_->keycode(sym));
        }
        return codes;
    }
    static std::vector<std::pair<bool, xcb_keycode_t>> codesOf(const std::vector<Received>& r) {
        std::vector<std::pair<bool, xcb_keycode_t>> codes;
        for (const Received& e : r) {
            codes.emplace_back(e.press, e.code);
        }
        return codes;
    }

    static test::XSession* session_;
    static QString* setupError_;
    static RecordingWindow* window_;
    X11Keyboard keyboard_;
};

test::XSession* X11KeyboardTest::session_ = nullptr;
QString* X11KeyboardTest::setupError_ = nullptr;
RecordingWindow* X11KeyboardTest::window_ = nullptr;

const Hotkey::Chord commandN{45, keyflag::command, QStringLiteral("⌘N")};

// A display number nobody serves: neither its socket file nor its abstract socket exists.
int freeDisplayNumber() {
    for (int n = 4000 + ::getpid() % 1000;; ++n) {
        if (::access(qPrintable(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)), F_OK) == 0) {
            continue;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QStringLiteral("/tmp/.X11-unix/X%1").arg(n).toLatin1();
        std::memcpy(address.sun_path + 1, name.constData(), static_cast<std::size_t>(name.size()));
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        ::close(fd);
        if (free) {
            return n;
        }
    }
}

// An Xvfb of a test's own, for servers the shared session cannot stand for.
class PrivateServer {
public:
    QString start(const QStringList& extra) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return QStringLiteral("pipe failed");
        }
        pid_ = test::spawnQuiet(QStringLiteral("Xvfb"),
                                QStringList{QStringLiteral("-displayfd"), QString::number(fds[1]),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")} +
                                    extra);
        ::close(fds[1]);
        QByteArray number;
        pollfd pfd{fds[0], POLLIN, 0};
        while (!number.contains('\n') && ::poll(&pfd, 1, 10000) > 0) {
            char buf[16];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            number.append(buf, n);
        }
        ::close(fds[0]);
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return number.trimmed().isEmpty() ? QStringLiteral("Xvfb did not start") : QString();
    }
    void stop() {
        test::terminate(pid_);
        pid_ = -1;
    }
    ~PrivateServer() { stop(); }
    QString display() const { return display_; }

private:
    pid_t pid_ = -1;
    QString display_;
};

} // namespace

TEST_F(X11KeyboardTest, CommandNArrivesAsControlN) {
    EXPECT_EQ(send(Hotkey::custom, commandN), std::nullopt);
    const std::vector<Received>& got = window_->waitForEvents(4);
    EXPECT_EQ(codesOf(got),
              keys({{true, XK_Control_L}, {true, XK_n}, {false, XK_n}, {false, XK_Control_L}}));
    ASSERT_GE(got.size(), 2u);
    EXPECT_NE(got[1].state & XCB_MOD_MASK_CONTROL, 0);
    EXPECT_EQ(got[1].state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4), 0);
    EXPECT_FALSE(got[1].synthetic); // as if typed
    EXPECT_FALSE(window_->isDown(XK_Control_L));
}

TEST_F(X11KeyboardTest, DoubleTapsPressTheMatchingModifierTwice) {
    const std::pair<Hotkey, xcb_keysym_t> cases[] = {
        {Hotkey::option, XK_Alt_L},
        {Hotkey::rightCommand, XK_Control_R},
        {Hotkey::control, XK_Super_L},
        {Hotkey::rightControl, XK_Super_R},
    };
    for (const auto& [hotkey, sym] : cases) {
        SCOPED_TRACE(hotkey.rawValue().toStdString());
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
    EXPECT_TRUE(keyboard_.keyIsDown(keycode::shift));
    EXPECT_FALSE(keyboard_.keyIsDown(keycode::rightShift));
    EXPECT_FALSE(keyboard_.keyIsDown(keycode::option));

    EXPECT_EQ(send(Hotkey::space), hotkeymessage::otherModifier());
    EXPECT_EQ(send(Hotkey::custom, commandN), hotkeymessage::otherModifier());

    // Shift is part of ⌥⇧ Space: it goes out with the user's shift, which stays held.
    EXPECT_EQ(send(Hotkey::shiftSpace), std::nullopt);
    const std::vector<Received>& got = window_->waitForEvents(4);
    // The first thing the window saw is this shortcut: the refused ones sent nothing.
    EXPECT_EQ(codesOf(got),
              keys({{true, XK_Alt_L}, {true, XK_space}, {false, XK_space}, {false, XK_Alt_L}}));
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[1].state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1),
              XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1);
    EXPECT_TRUE(window_->isDown(XK_Shift_L));
    EXPECT_FALSE(window_->isDown(XK_Alt_L));
    window_->hold(XK_Shift_L, false);
    EXPECT_FALSE(keyboard_.keyIsDown(keycode::shift));
}

TEST_F(X11KeyboardTest, EscapeGoesStraightToTheProcessWindow) {
    const Hotkey::Chord escape{keycode::escape, 0, QStringLiteral("Escape")};
    EXPECT_EQ(send(Hotkey::custom, escape, static_cast<std::int32_t>(::getpid())), std::nullopt);
    const std::vector<Received>& got = window_->waitForEvents(2);
    EXPECT_EQ(codesOf(got), keys({{true, XK_Escape}, {false, XK_Escape}}));
    for (const Received& e : got) {
        EXPECT_TRUE(e.synthetic);
        EXPECT_EQ(e.state, 0);
    }
}

TEST_F(X11KeyboardTest, FnHasNoKeyHere) {
    EXPECT_EQ(send(Hotkey::fn), hotkeymessage::cannotCreate());
    EXPECT_FALSE(keyboard_.keyIsDown(keycode::fn));
    // Nothing went out before the refusal: the next shortcut is the first the window sees.
    EXPECT_EQ(send(Hotkey::custom, commandN), std::nullopt);
    EXPECT_EQ(codesOf(window_->waitForEvents(4)).front(), keys({{true, XK_Control_L}}).front());
}

TEST_F(X11KeyboardTest, NoServerMeansKeyboardUnavailable) {
    X11Keyboard nowhere(QStringLiteral(":%1").arg(freeDisplayNumber()));
    EXPECT_EQ(nowhere.createSource(), nullptr);
    EXPECT_FALSE(nowhere.keyIsDown(keycode::shift));
    EXPECT_EQ(QCoro::waitFor(Hotkey(Hotkey::space).send(nowhere, std::nullopt, std::nullopt)),
              hotkeymessage::keyboardUnavailable());
}

TEST_F(X11KeyboardTest, ServerThatNeverAnswersDoesNotHang) {
    // A socket where an X server would listen, which accepts connections and never replies.
    const int n = freeDisplayNumber();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QStringLiteral("/tmp/.X11-unix/X%1").arg(n).toLatin1();
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<std::size_t>(name.size()));
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    {
        X11Keyboard frozen(QStringLiteral(":%1").arg(n));
        EXPECT_FALSE(frozen.keyIsDown(keycode::shift));
        EXPECT_EQ(QCoro::waitFor(Hotkey(Hotkey::space).send(frozen, std::nullopt, std::nullopt)),
                  hotkeymessage::keyboardUnavailable());
        EXPECT_EQ(frozen.createSource(), nullptr);
    }
    ::close(fd);
}

TEST(X11KeyboardServers, NoXTestMeansKeyboardUnavailable) {
    PrivateServer server;
    ASSERT_EQ(server.start({QStringLiteral("-extension"), QStringLiteral("XTEST")}), QString());
    X11Keyboard keyboard(server.display());
    EXPECT_FALSE(keyboard.keyIsDown(keycode::shift)); // key state needs no XTEST
    EXPECT_EQ(keyboard.createSource(), nullptr);
    EXPECT_EQ(QCoro::waitFor(Hotkey(Hotkey::option).send(keyboard, std::nullopt, std::nullopt)),
              hotkeymessage::keyboardUnavailable());
}

TEST(X11KeyboardServers, ServerGoneMeansKeyboardUnavailable) {
    PrivateServer server;
    ASSERT_EQ(server.start({}), QString());
    X11Keyboard keyboard(server.display());
    EXPECT_NE(keyboard.createSource(), nullptr);
    server.stop();
    // The lost connection is noticed, not fatal to this process.
    EXPECT_FALSE(keyboard.keyIsDown(keycode::shift));
    EXPECT_EQ(QCoro::waitFor(Hotkey(Hotkey::space).send(keyboard, std::nullopt, std::nullopt)),
              hotkeymessage::keyboardUnavailable());
    keyboard.post(platform::KeyEvent{});
}

TEST_F(X11KeyboardTest, CommandLineSendsAndExplainsFailures) {
    QProcess kestrola;
    kestrola.start(QStringLiteral(KESTROLA_BINARY),
                   {QStringLiteral("send"), QStringLiteral("--key"), QStringLiteral("45"),
                    QStringLiteral("--flags"), QStringLiteral("0x100000")});
    ASSERT_TRUE(kestrola.waitForFinished(10000));
    EXPECT_EQ(kestrola.exitCode(), 0);
    EXPECT_TRUE(kestrola.readAllStandardOutput().isEmpty());
    const QByteArray hkErr = kestrola.readAllStandardError();
    EXPECT_TRUE(hkErr.isEmpty()) << hkErr.toStdString();
    EXPECT_EQ(codesOf(window_->waitForEvents(4)),
              keys({{true, XK_Control_L}, {true, XK_n}, {false, XK_n}, {false, XK_Control_L}}));
    // The program's last events are not lost when it hangs up right after them.
    EXPECT_FALSE(window_->isDown(XK_Control_L));
    EXPECT_FALSE(window_->isDown(XK_n));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(freeDisplayNumber()));
    kestrola.setProcessEnvironment(env);
    kestrola.start(QStringLiteral(KESTROLA_BINARY),
                   {QStringLiteral("send"), QStringLiteral("⌥ Space")});
    ASSERT_TRUE(kestrola.waitForFinished(10000));
    EXPECT_NE(kestrola.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(kestrola.readAllStandardError()).trimmed(),
              QStringLiteral("Keyboard unavailable."));
}

TEST(SendCommandLine, BadArgumentsGetOneLineAndFail) {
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
        QProcess kestrola;
        kestrola.start(QStringLiteral(KESTROLA_BINARY), QStringList{QStringLiteral("send")} + args);
        ASSERT_TRUE(kestrola.waitForFinished(10000));
        EXPECT_NE(kestrola.exitCode(), 0);
        const QString err = QString::fromUtf8(kestrola.readAllStandardError());
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
        EXPECT_TRUE(kestrola.readAllStandardOutput().isEmpty());
    }
}
