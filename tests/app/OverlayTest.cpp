// The status overlay on a real X server with a window manager: where it sits, how it wraps and
// cuts, when it hides as the controller's overlay comes and goes, and that it neither takes the
// focus nor catches clicks.

#include "ui/Overlay.h"
#include "app/Controller.h"
#include "platform/fake/FakeOverlayLayer.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "support/Wait.h"
#include "support/XSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/XProperty.h"

#include <X11/Xatom.h>

#include <functional>
#include <memory>

namespace kestrola {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

// A connection of the test's own, so what it reads is what other clients see.
class XConnection {
public:
    XConnection()
        : dpy_(XOpenDisplay(nullptr)) {}
    ~XConnection() {
        if (dpy_) {
            XCloseDisplay(dpy_);
        }
    }
    Display* get() const { return dpy_; }

    Window activeWindow() const {
        const auto active =
            test::windowProperty(dpy_, DefaultRootWindow(dpy_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active && active->size() == 1 ? static_cast<Window>(active->front()) : None;
    }

    long currentDesktop() const {
        const auto current = test::windowProperty(dpy_, DefaultRootWindow(dpy_),
                                                  "_NET_CURRENT_DESKTOP", XA_CARDINAL);
        return current && current->size() == 1 ? current->front() : -1;
    }

    Window inputFocus() const {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy_, &focus, &revert);
        return focus;
    }

    // The top-level client window whose title is `name`, or None.
    Window findByName(const char* name) const {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = None;
        std::function<void(Window)> visit = [&](Window w) {
            char* title = nullptr;
            if (XFetchName(dpy_, w, &title) && title) {
                if (qstrcmp(title, name) == 0) {
                    found = w;
                }
                XFree(title);
            }
            Window r = 0;
            Window p = 0;
            Window* kids = nullptr;
            unsigned int n = 0;
            if (found == None && XQueryTree(dpy_, w, &r, &p, &kids, &n)) {
                for (unsigned int i = 0; i < n && found == None; ++i) {
                    visit(kids[i]);
                }
                if (kids) {
                    XFree(kids);
                }
            }
        };
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && found == None; ++i) {
                visit(children[i]);
            }
            if (children) {
                XFree(children);
            }
        }
        return found;
    }

    // The child of the root window that holds `w` (its window manager frame, or itself).
    Window topLevel(Window w) const {
        for (;;) {
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(dpy_, w, &root, &parent, &children, &count)) {
                return w;
            }
            if (children) {
                XFree(children);
            }
            if (parent == root) {
                return w;
            }
            w = parent;
        }
    }

    // Where `w` is in the root window's stacking order, bottom first; -1 when it is not there.
    int stackingIndex(Window w) const {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        int index = -1;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                if (children[i] == w) {
                    index = static_cast<int>(i);
                }
            }
            if (children) {
                XFree(children);
            }
        }
        return index;
    }

    // Where the window really is on the root window, as the X server says.
    QRect rootGeometry(Window w) const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(dpy_, w, &attributes);
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
    }

private:
    Display* dpy_;
};

// Whether the window manager has put `id` in the bottom right corner of the usable screen, the
// overlay's margin away from both edges.
bool inTheCorner(XConnection& x, Window id) {
    const QRect usable = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed = x.rootGeometry(id);
    return placed.x() + placed.width() == usable.x() + usable.width() - Overlay::screenMargin &&
           placed.y() + placed.height() == usable.y() + usable.height() - Overlay::screenMargin;
}

class OverlayTest : public ::testing::Test {
protected:
    // Controllers whose overlays hide after `shownFor` instead of the program's four seconds.
    static constexpr std::chrono::milliseconds shownFor{1000};

    Controller::Services services() {
        Controller::Services s;
        s.store = &store;
        s.overlayTime = shownFor;
        return s;
    }
    MemoryPreferencesStore store;
};

TEST_F(OverlayTest, SitsInTheBottomRightCornerOnEveryDesktop) {
    Overlay overlay(QStringLiteral("Double snap · Calculator is in front"));
    overlay.present();
    XConnection x;
    const Window id = static_cast<Window>(overlay.winId());
    ASSERT_TRUE(waitFor([&] { return overlay.isVisible() && x.rootGeometry(id).width() > 0; }));
    EXPECT_TRUE(waitFor([&] { return inTheCorner(x, id); }, 5000));

    const QRect usable = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed = x.rootGeometry(id);
    EXPECT_EQ(placed.x() + placed.width(), usable.x() + usable.width() - Overlay::screenMargin);
    EXPECT_EQ(placed.y() + placed.height(), usable.y() + usable.height() - Overlay::screenMargin);
    EXPECT_EQ(overlay.lines().size(), 1);

    // Switching to another desktop leaves it on screen.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("set_desktop"), QStringLiteral("1")}),
              0);
    ASSERT_TRUE(waitFor([&] { return x.currentDesktop() == 1; }));
    XWindowAttributes attributes{};
    XGetWindowAttributes(x.get(), id, &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("set_desktop"), QStringLiteral("0")});
}

TEST_F(OverlayTest, WrapsAtItsWidthAndCutsAfterSevenLines) {
    struct Case {
        QString text;
        int lines;
        bool cut;
    };
    const QString word = QStringLiteral("snap ");
    const Case cases[] = {
        {QStringLiteral("Sent hotkey"), 1, false},
        {QStringLiteral(
             "Listening… e.g. Open Calculator\nVoice active · Snap or say Cancel to stop"),
         2, false},
        {word.repeated(30), 0, false}, // wraps onto several lines, fewer than seven
        {word.repeated(400), 7, true},
        {QStringLiteral("1\n2\n3\n4\n5\n6\n7"), 7, false},
        {QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"), 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        Overlay overlay(c.text);
        const QStringList lines = overlay.lines();
        if (c.lines > 0) {
            EXPECT_EQ(lines.size(), c.lines);
        } else {
            EXPECT_GT(lines.size(), 1);
            EXPECT_LT(lines.size(), Overlay::maximumLines);
        }
        EXPECT_EQ(lines.last().endsWith(QStringLiteral("…")), c.cut);
        EXPECT_LE(overlay.width(), Overlay::maximumTextWidth + 2 * Overlay::padding);
        if (c.text.size() > 200) {
            // A long text fills the full width.
            EXPECT_GT(overlay.width(), Overlay::maximumTextWidth * 3 / 4);
        }
    }
}

// Another client: an xlogo window over the whole screen, waited for until it is the active
// window (`window` stays None when it never gets there), and stopped when the test ends.
struct ActiveLogo {
    explicit ActiveLogo(XConnection& x)
        : pid(test::spawnQuiet(QStringLiteral("xlogo"),
                               {QStringLiteral("-geometry"), QStringLiteral("1280x800+0+0")})) {
        if (pid <= 0) {
            return;
        }
        Window found = None;
        if (waitFor([&] {
                found = x.findByName("xlogo");
                return found != None && x.activeWindow() == found;
            })) {
            window = found;
        }
    }
    ActiveLogo(const ActiveLogo&) = delete;
    ActiveLogo& operator=(const ActiveLogo&) = delete;
    ~ActiveLogo() { test::terminate(pid); }

    pid_t pid = -1;
    Window window = None;
};

TEST_F(OverlayTest, NeverTakesTheFocus) {
    // Another client owns the focus; the overlay appears over its window.
    XConnection x;
    const ActiveLogo client(x);
    ASSERT_NE(client.window, static_cast<Window>(None))
        << "xlogo did not come up as the active window";
    const Window logo = client.window;
    const Window focus = x.inputFocus();

    Controller controller(services());
    OverlayWindows onScreen(controller);
    controller.show(QStringLiteral("Single snap · Sent hotkey"));
    ASSERT_NE(onScreen.current(), nullptr);
    ASSERT_TRUE(waitFor([&] { return onScreen.current()->isVisible(); }));
    ASSERT_TRUE(waitFor(
        [&] { return inTheCorner(x, static_cast<Window>(onScreen.current()->winId())); }, 5000));
    // What is checked is that nothing happens: the focus stays where it was while the overlay is
    // up, some time after the window manager placed it.
    QTest::qWait(300);
    EXPECT_EQ(x.activeWindow(), logo);
    EXPECT_EQ(x.inputFocus(), focus);
    EXPECT_FALSE(onScreen.current()->isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(OverlayTest, StaysAboveWindowsOpenedAfterIt) {
    Overlay overlay(QStringLiteral("Double snap · Logo is in front"));
    overlay.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));

    XConnection x;
    const ActiveLogo client(x);
    ASSERT_NE(client.window, static_cast<Window>(None))
        << "xlogo did not come up as the active window";
    const Window logo = client.window;

    const Window ours = static_cast<Window>(overlay.winId());
    EXPECT_TRUE(
        waitFor([&] { return x.stackingIndex(ours) > x.stackingIndex(x.topLevel(logo)); }, 3000))
        << "the overlay stayed beneath a newer window";
    EXPECT_EQ(x.activeWindow(), logo);
}

// A window of ours under the overlay that counts the clicks it gets.
class ClickTarget : public QWidget {
public:
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

TEST_F(OverlayTest, ClicksReachTheWindowBeneath) {
    ClickTarget below;
    below.setWindowTitle(QStringLiteral("below"));
    below.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));

    Overlay overlay(QStringLiteral("Double snap · Terminal is in front"));
    overlay.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    // Clicked where it finally sits, or the click would miss it and prove nothing.
    XConnection x;
    ASSERT_TRUE(
        waitFor([&] { return inTheCorner(x, static_cast<Window>(overlay.winId())); }, 5000));
    const QPoint centre = overlay.geometry().center();
    const QStringList move = {QStringLiteral("mousemove"), QString::number(centre.x()),
                              QString::number(centre.y()), QStringLiteral("click"),
                              QStringLiteral("1")};
    const pid_t xdotool = test::spawnQuiet(QStringLiteral("xdotool"), move);
    ASSERT_GT(xdotool, 0);
    EXPECT_TRUE(waitFor([&] { return below.clicks > 0; }, 5000));
    test::terminate(xdotool);
}

// Where the desktop has a layer of its own above the windows, the box is drawn into it and no
// window shows; each new overlay replaces the last there, and hiding clears it. A layer that
// refuses the box leaves it to the window.
TEST_F(OverlayTest, GoesIntoTheDesktopsOverlayLayerWhereThereIsOne) {
    platform::FakeOverlayLayer layer;
    Controller controller(services());
    OverlayWindows onScreen(controller, nullptr, &layer);
    controller.show(QStringLiteral("Double snap · Calculator is in front"));
    const QPointer<Overlay> first = onScreen.current();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(layer.visible);
    EXPECT_EQ(layer.margin, Overlay::screenMargin);
    EXPECT_EQ(layer.shown.size(), first->size());
    // The box is drawn: its middle is the window colour, its rounded corner left clear.
    const QPoint middle(layer.shown.width() / 2, layer.shown.height() / 2);
    EXPECT_GT(qAlpha(layer.shown.pixel(middle.x(), 2)), 0);
    EXPECT_EQ(qAlpha(layer.shown.pixel(0, 0)), 0);

    controller.show(QStringLiteral("second"));
    EXPECT_EQ(layer.shows, 2);
    EXPECT_TRUE(layer.visible);
    EXPECT_TRUE(waitFor([&] { return onScreen.current() == nullptr; }, 8000));
    EXPECT_FALSE(layer.visible);

    layer.accepts = false;
    controller.show(QStringLiteral("third"));
    ASSERT_TRUE(onScreen.current());
    EXPECT_TRUE(onScreen.current()->isVisible());
}

TEST_F(OverlayTest, HidesAfterItsTimeAndAnOlderHidingStepLeavesTheNewerOverlay) {
    EXPECT_EQ(Controller::Services().overlayTime, Controller::overlayDuration);
    EXPECT_EQ(Controller::overlayDuration, std::chrono::seconds(4));
    Controller controller(services());
    OverlayWindows onScreen(controller);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    controller.show(QStringLiteral("first"));
    const QPointer<Overlay> first = onScreen.current();
    ASSERT_TRUE(first);
    // The time between the two calls is what is tested: the second comes late in the first's
    // time, so the first's hiding step falls well inside the second's.
    QTest::qWait(static_cast<int>(shownFor.count()) * 3 / 4);
    controller.show(QStringLiteral("second"));
    const QPointer<Overlay> second = onScreen.current();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(!first || !first->isVisible()); // the first is hidden at once
    EXPECT_EQ(controller.status(), QStringLiteral("second"));

    // Past the first call's hiding step (a tenth of its time after it, well before the second's):
    // the second overlay is untouched and still current.
    QTest::qWait(std::max<int>(0, static_cast<int>(shownFor.count()) * 11 / 10 -
                                      static_cast<int>(sinceFirst.elapsed())));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(onScreen.current(), second.data());

    // Its own step hides it and clears the controller's overlay.
    EXPECT_TRUE(waitFor([&] { return onScreen.current() == nullptr; }, 8000));
    EXPECT_FALSE(controller.overlay());
    EXPECT_TRUE(!second || !second->isVisible());
    EXPECT_EQ(controller.status(), QStringLiteral("second")); // the status line keeps the text
}

TEST_F(OverlayTest, StaysUpDuringVoiceModeWithTheReminder) {
    Controller controller(services());
    OverlayWindows onScreen(controller);
    controller.setVoiceTask(TaskHandle());
    controller.show(QStringLiteral("Listening… e.g. Open Calculator"));
    const QString voiceText = QStringLiteral(
        "Listening… e.g. Open Calculator\nVoice active · Snap or say Cancel to stop");
    EXPECT_EQ(controller.status(), voiceText);
    const QPointer<Overlay> shown = onScreen.current();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), voiceText);
    EXPECT_EQ(shown->lines().size(), 2);
    // Nothing hides it: well past the time a plain text stays.
    QTest::qWait(static_cast<int>(shownFor.count()) * 3 / 2);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(onScreen.current(), shown.data());

    // Pausing hides it but keeps it as the current overlay.
    controller.pause(QStringLiteral("Listening paused"));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(onScreen.current(), shown.data());
    EXPECT_FALSE(controller.voiceTask().has_value());

    // After voice mode a plain text hides again.
    controller.show(QStringLiteral("Single snap · Sent hotkey"));
    EXPECT_EQ(controller.status(), QStringLiteral("Single snap · Sent hotkey"));
    EXPECT_TRUE(waitFor([&] { return onScreen.current() == nullptr; }, 8000));
    EXPECT_FALSE(controller.overlay());
}

} // namespace
} // namespace kestrola
