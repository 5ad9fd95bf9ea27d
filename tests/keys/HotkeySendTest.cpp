/*
 * Checks how a shortcut becomes keystrokes and how those are sent: the sequence itself, the
 * refusals, the order of events and pauses, the flags on each event and the route it takes. Most
 * tests go through a fixture that drives sendHotkey over a fake keyboard, with delivery and pause
 * functions that write text lines into one shared log, so a whole send is compared as a list of
 * strings. The fixture blocks until the coroutine is done, so the log is complete when a test
 * reads it. The last test instead uses the default delivery and real pauses, and watches a timer
 * to see that the event loop keeps running.
 */
#include "keys/Hotkey.h"
#include "platform/fake/FakeKeyboard.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace kestrola;
using platform::FakeKeyboard;
using platform::KeyEvent;

namespace {

using T = KeyEventType;

// Renders one event as a log line, such as "post 49 down t10 f0x80000": route, key code,
// direction, numeric event type and flags in hex. The expected strings in the tests depend on this
// exact format, so a change here means changing them too.
std::string describe(const char* kind, const KeyEvent& e, std::optional<std::int32_t> pid = {}) {
    char text[96];
    // The flags are cast because %llx needs an unsigned long long, whatever type the 64-bit field
    // maps to on the platform.
    std::snprintf(text, sizeof text, "%s %u %s t%d f0x%llx", kind, e.key, e.down ? "down" : "up",
                  static_cast<int>(e.type), static_cast<unsigned long long>(e.flags));
    std::string s = text;
    if (pid) {
        s += " pid " + std::to_string(*pid);
    }
    return s;
}

// Runs a send with a pause that only records itself, so the log holds events and pauses in the
// order they happened.
struct SendLog : ::testing::Test {
    FakeKeyboard keyboard;
    // Events and pauses share this list, so their relative order can be compared. Tests that send
    // several times clear it between cases.
    std::vector<std::string> log;
    // One entry per event and none for pauses, so indexes here do not match those of the log.
    std::vector<std::uint64_t> timestamps;

    // Returns the refusal message, or nullopt when the send went through. With keyIsDown left
    // empty, the held modifiers come from keyboard.held. The lambdas capture this, which is fine
    // because the call does not return before the task has finished.
    std::optional<QString> send(Hotkey hotkey, std::optional<Hotkey::Chord> chord = {},
                                std::optional<std::int32_t> pid = {},
                                Hotkey::KeyIsDown keyIsDown = {}) {
        auto task = sendHotkey(
            hotkey, keyboard, chord, pid, std::move(keyIsDown),
            [this](const KeyEvent& e, std::int32_t p) {
                log.push_back(describe("direct", e, p));
                timestamps.push_back(e.timestampNs);
            },
            [this](const KeyEvent& e) {
                log.push_back(describe("post", e));
                timestamps.push_back(e.timestampNs);
            },
            [this](std::chrono::milliseconds pause) -> QCoro::Task<> {
                // Finishes without suspending, so no time passes and only the requested length in
                // milliseconds is kept.
                log.push_back("pause " + std::to_string(pause.count()));
                co_return;
            });
        // Runs an event loop until the task completes and hands back its result. The task is
        // move-only, hence the move.
        return QCoro::waitFor(std::move(task));
    }
};

const Hotkey::Chord escape{keycode::escape, 0, QStringLiteral("⎋")};
const Hotkey::Chord enter{keycode::returnKey, 0, QStringLiteral("Enter")};
const Hotkey::Chord pageUp{keycode::pageUp, 0, QStringLiteral("⇞")};
const Hotkey::Chord pageDown{keycode::pageDown, 0, QStringLiteral("⇟")};
// keyflag::ctrl is 0x100000, the flag these tests call command, and key codes 54 and 55 raise it.
// The control keys, 59 and 62, are a separate modifier.
const Hotkey::Chord commandPageDown{keycode::pageDown, keyflag::ctrl, QStringLiteral("⌘⇟")};
const Hotkey::Chord commandN{45, keyflag::ctrl, QStringLiteral("⌘N")};

} // namespace

// Checks the planned strokes alone, with no keyboard and no held modifiers involved. Sending can
// change the flags of a key up later, so the flags here are not always those in the logs below.
TEST(HotkeyStrokes, EveryCaseGivesItsSequence) {
    struct Case {
        Hotkey hotkey;
        std::optional<Hotkey::Chord> chord;
        std::uint16_t key;
        std::uint64_t flags;
        bool doubleTap;
    };
    // Flags combine by OR: space has 0x80000 for option, shift adds 0x20000 to give 0xA0000, and
    // command adds 0x100000 to give 0x1A0000. The double-tapped presets are modifier keys
    // themselves.
    const Case cases[] = {
        {Hotkey::space, {}, 49, 0x80000, false},
        {Hotkey::shiftSpace, {}, 49, 0xA0000, false},
        {Hotkey::commandSpace, {}, 49, 0x1A0000, false},
        {Hotkey::fn, {}, 63, 0x800000, true},
        {Hotkey::option, {}, 58, 0x80020, true},
        {Hotkey::rightOption, {}, 61, 0x80040, true},
        {Hotkey::rightCommand, {}, 54, 0x100010, true},
        {Hotkey::control, {}, 59, 0x40001, true},
        {Hotkey::rightControl, {}, 62, 0x42000, true},
        {Hotkey::custom, commandN, 45, 0x100000, false},
        // A chord stored with a preset is ignored by that preset.
        {Hotkey::space, commandN, 49, 0x80000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hotkey.rawValue().toStdString());
        std::vector<Hotkey::Stroke> expected;
        if (c.doubleTap) {
            // A modifier key reports flagsChanged for both directions, so press and release differ
            // in their flags alone: the key's own flags when pressed, 0 when released.
            expected = {{c.key, c.flags, T::flagsChanged},
                        {c.key, 0, T::flagsChanged},
                        {c.key, c.flags, T::flagsChanged},
                        {c.key, 0, T::flagsChanged}};
        } else {
            expected = {{c.key, c.flags, T::keyDown}, {c.key, c.flags, T::keyUp}};
        }
        EXPECT_EQ(c.hotkey.strokes(c.chord), expected);
    }
    // No strokes is how a shortcut says it has nothing to send. The none preset gives none even
    // with a chord stored, and custom has nothing to build from without one.
    EXPECT_TRUE(Hotkey(Hotkey::none).strokes(commandN).empty());
    EXPECT_TRUE(Hotkey(Hotkey::custom).strokes(std::nullopt).empty());
}

// Fixes the precedence of the refusals: disabled, then a foreign modifier held, then no keyboard,
// then an event that cannot be made. Rows that would trigger two of them show which one wins.
TEST_F(SendLog, RefusalsPostNothingAndComeInOrder) {
    struct Case {
        const char* name;
        Hotkey hotkey;
        std::optional<Hotkey::Chord> chord;
        std::optional<std::int32_t> pid;
        // Key codes the fake keyboard reports as down while the send runs.
        std::set<std::uint16_t> held;
        bool available;
        // Key codes for which no event can be created, even though the keyboard is available.
        std::set<std::uint16_t> missing;
        std::optional<QString> message;
        // How many events can be created before creation starts to fail. An option double tap
        // needs four, so a limit of 3 fails on the last release, and the empty log then proves
        // that all events are made before the first is posted.
        std::optional<int> eventLimit = std::nullopt;
    };
    using namespace hotkeymessage;
    // A held modifier blocks a system-wide key press when it is not among the shortcut's own
    // flags: key 54 blocks space, whose flag is option, while 58 does not. Double taps are exempt,
    // and so is bare escape sent to a process. Enter is still blocked with a process given,
    // because it goes system-wide anyway.
    const Case cases[] = {
        {"none", Hotkey::none, {}, {}, {}, true, {}, disabled()},
        {"custom without chord", Hotkey::custom, {}, 77, {}, true, {}, disabled()},
        {"disabled before unavailable", Hotkey::none, {}, {}, {}, false, {}, disabled()},
        {"space, left shift held", Hotkey::space, {}, {}, {56}, true, {}, otherModifier()},
        {"space, right shift held", Hotkey::space, {}, {}, {60}, true, {}, otherModifier()},
        {"space, command held", Hotkey::space, {}, {}, {54}, true, {}, otherModifier()},
        {"space, fn held", Hotkey::space, {}, {}, {63}, true, {}, otherModifier()},
        {"space, option held", Hotkey::space, {}, {}, {58}, true, {}, std::nullopt},
        {"shift space, shift held", Hotkey::shiftSpace, {}, {}, {60}, true, {}, std::nullopt},
        {"double tap, shift held", Hotkey::rightCommand, {}, {}, {56}, true, {}, std::nullopt},
        {"escape, no process, shift held",
         Hotkey::custom,
         escape,
         {},
         {56},
         true,
         {},
         otherModifier()},
        {"escape to a process, shift held",
         Hotkey::custom,
         escape,
         77,
         {56},
         true,
         {},
         std::nullopt},
        {"enter to a process, command held",
         Hotkey::custom,
         enter,
         77,
         {55},
         true,
         {},
         otherModifier()},
        {"command page down, command held",
         Hotkey::custom,
         commandPageDown,
         77,
         {55},
         true,
         {},
         std::nullopt},
        {"modifier check before the keyboard",
         Hotkey::space,
         {},
         {},
         {56},
         false,
         {},
         otherModifier()},
        {"no keyboard", Hotkey::space, {}, {}, {}, false, {}, keyboardUnavailable()},
        {"no keyboard, double tap", Hotkey::fn, {}, {}, {}, false, {63}, keyboardUnavailable()},
        {"no such key", Hotkey::fn, {}, {}, {}, true, {63}, cannotCreate()},
        {"no such key in a chord", Hotkey::custom, commandN, {}, {}, true, {45}, cannotCreate()},
        // The taps that could be made must not go out before the one that could not.
        {"last tap cannot be made", Hotkey::option, {}, {}, {}, true, {}, cannotCreate(), 3},
        {"key up cannot be made", Hotkey::custom, escape, 77, {}, true, {}, cannotCreate(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from a fresh fake so that counters and settings of the previous row cannot leak
        // in. This has to come before the fields below are set.
        keyboard = FakeKeyboard();
        keyboard.held = c.held;
        keyboard.available = c.available;
        keyboard.missingKeys = c.missing;
        keyboard.eventLimit = c.eventLimit;
        log.clear();
        EXPECT_EQ(send(c.hotkey, c.chord, c.pid), c.message);
        if (c.message) {
            // The log also records pauses, so this shows that a refused send does not wait either.
            EXPECT_TRUE(log.empty());
        } else {
            EXPECT_FALSE(log.empty());
        }
        // These two refusals are decided before the keyboard is touched, so not even an event
        // source may have been created.
        if (c.message == disabled() || c.message == otherModifier()) {
            EXPECT_EQ(keyboard.sourcesCreated, 0);
        }
    }
}

// A key press is down, 45 ms, up. A double tap is two of those with 85 ms between them and no
// pause after the last event.
TEST_F(SendLog, SequencesAndPausesInOrder) {
    struct Case {
        const char* name;
        Hotkey hotkey;
        std::optional<Hotkey::Chord> chord;
        std::optional<std::int32_t> pid;
        std::set<std::uint16_t> held;
        std::vector<std::string> expected;
    };
    // The key up of a system-wide press carries the modifiers held at that moment, not the planned
    // flags: space goes down with 0x80000 and up with 0, or with 0x80000 if option is held. Direct
    // events and double taps ignore held keys, so escape sent to a process stays at 0 with shift
    // down. Bare escape, page up and page down take the direct route when a process is given;
    // enter and command page down do not.
    const Case cases[] = {
        {"space",
         Hotkey::space,
         {},
         {},
         {},
         {"post 49 down t10 f0x80000", "pause 45", "post 49 up t11 f0x0"}},
        {"space while option is held: the key up carries it",
         Hotkey::space,
         {},
         {},
         {61},
         {"post 49 down t10 f0x80000", "pause 45", "post 49 up t11 f0x80000"}},
        {"fn double tap",
         Hotkey::fn,
         {},
         {},
         {},
         {"post 63 down t12 f0x800000", "pause 45", "post 63 up t12 f0x0", "pause 85",
          "post 63 down t12 f0x800000", "pause 45", "post 63 up t12 f0x0"}},
        {"right control double tap, shift held: flags stay the tap's own",
         Hotkey::rightControl,
         {},
         {},
         {56},
         {"post 62 down t12 f0x42000", "pause 45", "post 62 up t12 f0x0", "pause 85",
          "post 62 down t12 f0x42000", "pause 45", "post 62 up t12 f0x0"}},
        {"escape to a process",
         Hotkey::custom,
         escape,
         4242,
         {56},
         {"direct 53 down t10 f0x0 pid 4242", "pause 45", "direct 53 up t11 f0x0 pid 4242"}},
        {"page up to a process",
         Hotkey::custom,
         pageUp,
         4242,
         {},
         {"direct 116 down t10 f0x0 pid 4242", "pause 45", "direct 116 up t11 f0x0 pid 4242"}},
        {"page down to a process",
         Hotkey::custom,
         pageDown,
         4242,
         {},
         {"direct 121 down t10 f0x0 pid 4242", "pause 45", "direct 121 up t11 f0x0 pid 4242"}},
        {"escape without a process",
         Hotkey::custom,
         escape,
         {},
         {},
         {"post 53 down t10 f0x0", "pause 45", "post 53 up t11 f0x0"}},
        {"command page down goes system-wide even with a process",
         Hotkey::custom,
         commandPageDown,
         4242,
         {},
         {"post 121 down t10 f0x100000", "pause 45", "post 121 up t11 f0x0"}},
        {"enter goes system-wide even with a process",
         Hotkey::custom,
         enter,
         4242,
         {},
         {"post 36 down t10 f0x0", "pause 45", "post 36 up t11 f0x0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyboard = FakeKeyboard();
        keyboard.held = c.held;
        log.clear();
        timestamps.clear();
        EXPECT_EQ(send(c.hotkey, c.chord, c.pid), std::nullopt);
        EXPECT_EQ(log, c.expected);
        // Nothing reached the keyboard itself: the given functions were used instead.
        EXPECT_TRUE(keyboard.deliveries.empty());
        // Must stop the test here, since front() on an empty vector is undefined.
        ASSERT_FALSE(timestamps.empty());
        EXPECT_GT(timestamps.front(), 0u);
        // Equal neighbours pass, which matters because without real pauses two events may be
        // stamped at the same instant.
        EXPECT_TRUE(std::is_sorted(timestamps.begin(), timestamps.end()));
    }
}

TEST_F(SendLog, KeyUpReportsTheModifiersHeldWhenItIsPosted) {
    // The user presses shift and command after the key down went out.
    auto keyIsDown = [this](std::uint16_t key) {
        // The log is empty during the check before sending, so no modifier seems held and the send
        // is not refused; shift reported that early would block it. By the key up the log has
        // entries, and both keys count: 0x100000 | 0x20000 gives 0x120000.
        return !log.empty() && (key == keycode::rightShift || key == keycode::leftCtrl);
    };
    EXPECT_EQ(send(Hotkey::custom, commandN, {}, keyIsDown), std::nullopt);
    EXPECT_EQ(log, (std::vector<std::string>{"post 45 down t10 f0x100000", "pause 45",
                                             "post 45 up t11 f0x120000"}));
}

// Key codes are grouped in rows per modifier: 55 and 54, 58 and 61, 59 and 62, 56 and 60, then 63.
// One key down settles a row, so its second key is skipped, but the other rows are still asked.
TEST_F(SendLog, HeldModifiersAskEachRowInOrderUntilOneKeyIsDown) {
    struct Case {
        const char* name;
        std::set<std::uint16_t> held;
        std::vector<std::uint16_t> asked;
    };
    // With 55 down, 54 is skipped and eight keys are asked instead of nine. With 61 down nothing
    // is saved, because 58 comes first in its row and is up.
    const Case cases[] = {
        {"nothing held", {}, {55, 54, 58, 61, 59, 62, 56, 60, 63}},
        {"left command held: the right one is not asked", {55}, {55, 58, 61, 59, 62, 56, 60, 63}},
        {"right option held", {61}, {55, 54, 58, 61, 59, 62, 56, 60, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> asked;
        auto keyIsDown = [&](std::uint16_t key) {
            asked.push_back(key);
            return c.held.contains(key);
        };
        // Option and command are the shortcut's own, so nothing here refuses it.
        const Hotkey::Chord commandOptionN{45, keyflag::ctrl | keyflag::alt, QString()};
        EXPECT_EQ(send(Hotkey::custom, commandOptionN, {}, keyIsDown), std::nullopt);
        // Asked once for the check and once more for the key up.
        std::vector<std::uint16_t> twice = c.asked;
        // Copies from c.asked, not from twice itself, because inserting a vector's own range into
        // it is not allowed.
        twice.insert(twice.end(), c.asked.begin(), c.asked.end());
        EXPECT_EQ(asked, twice);
    }
}

TEST(HotkeySend, DefaultsUseTheKeyboardAndLeaveTheEventLoopRunning) {
    FakeKeyboard keyboard;
    // Shift is not part of option's flags and would block a plain space, so this also covers the
    // double tap exemption with the default key query.
    keyboard.held = {keycode::leftShift}; // a double tap is not refused for it
    // How many events had gone out each time the main loop served another timer.
    std::set<std::size_t> deliveredAtTick;
    QTimer ticker;
    // At 1 ms the timer fires many times within each pause, so the counts 1, 2 and 3 are each seen
    // while the send waits. It can fire only while the loop runs, which is inside waitFor.
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { deliveredAtTick.insert(keyboard.deliveries.size()); });
    ticker.start();

    auto task = Hotkey(Hotkey::option).send(keyboard, std::nullopt, std::nullopt);
    // The first event goes out at once; the rest wait for the pauses.
    EXPECT_EQ(keyboard.deliveries.size(), 1u);
    // The coroutine runs up to its first pause as soon as it is called, before any event loop is
    // entered.
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(QCoro::waitFor(std::move(task)), std::nullopt);
    ASSERT_EQ(keyboard.deliveries.size(), 4u);
    for (const FakeKeyboard::Delivery& d : keyboard.deliveries) {
        EXPECT_EQ(d.event.key, keycode::leftAlt);
        EXPECT_FALSE(d.pid);
    }
    // The main loop kept serving timers between the events.
    EXPECT_TRUE(deliveredAtTick.contains(1));
    EXPECT_TRUE(deliveredAtTick.contains(2));
    EXPECT_TRUE(deliveredAtTick.contains(3));

    // Direct delivery reaches the keyboard's own per-process path.
    keyboard.deliveries.clear();
    // Bare escape with a process is one of the direct cases, so the pid has to arrive with the
    // delivery. The temporary Hotkey lives until waitFor returns, as both are in one full
    // expression.
    EXPECT_EQ(QCoro::waitFor(Hotkey(Hotkey::custom).send(keyboard, escape, 99)), std::nullopt);
    // Guards the indexing below, which would be out of range if fewer events had arrived.
    ASSERT_EQ(keyboard.deliveries.size(), 2u);
    EXPECT_EQ(keyboard.deliveries[0].pid, 99);
    EXPECT_EQ(keyboard.deliveries[1].event.type, KeyEventType::keyUp);
}
