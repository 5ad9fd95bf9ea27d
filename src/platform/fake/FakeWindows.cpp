/*
 * Answers window queries for one process from state kept in FakeWindows. Each FakeProcessWindows
 * reads and writes its owner's maps, so a change made through one is seen through another; only
 * the hidden flag and the list of presses are its own. The owner must outlive it. Window state is
 * found by window id alone, whichever process was asked.
 */
#include "platform/fake/FakeWindows.h"

#include <algorithm>

namespace kestrola::platform {

namespace {

class FakeProcessWindows : public ProcessWindows {
public:
    FakeProcessWindows(FakeWindows& owner, ProcessId pid)
        : owner_(owner)
        , pid_(pid) {}

    std::optional<WindowId> focusedWindow() override {
        ++owner_.lookups;
        FakeWindows::App& a = app();
        // The countdown lives in the App, so look-ups through any object for this process use it
        // up. With lookupsBeforeWindows 2, two calls answer nothing and the third gives the
        // focused window.
        if (a.lookupsBeforeWindows > 0) {
            --a.lookupsBeforeWindows;
            hidden_ = true;
            return std::nullopt;
        }
        hidden_ = false;
        return a.focused;
    }
    // mainWindow() and windows() follow the last focusedWindow() call and do not count down
    // themselves, so call that first.
    std::optional<WindowId> mainWindow() override { return hidden_ ? std::nullopt : app().main; }
    std::optional<std::vector<WindowId>> windows() override {
        return hidden_ ? std::nullopt : app().all;
    }

    std::optional<bool> isMinimized(WindowId w) override {
        return known(w) ? std::optional<bool>(state(w).minimized) : std::nullopt;
    }
    bool setMinimized(WindowId w, bool minimized) override {
        // Logged before the checks, so refused writes appear in the log too. known() has to come
        // before state(), which would create a missing window.
        owner_.log << QStringLiteral("minimized %1").arg(minimized ? "true" : "false");
        if (!known(w) || !state(w).minimizedWritable) {
            return false;
        }
        state(w).minimized = minimized;
        return true;
    }
    std::optional<bool> isFullScreen(WindowId w) override {
        return known(w) ? std::optional<bool>(state(w).fullScreen) : std::nullopt;
    }
    std::optional<QPointF> position(WindowId w) override {
        return known(w) ? state(w).position : std::nullopt;
    }
    std::optional<QSizeF> size(WindowId w) override {
        return known(w) ? state(w).size : std::nullopt;
    }
    bool setPosition(WindowId w, QPointF p) override {
        owner_.log << QStringLiteral("position %1,%2").arg(p.x()).arg(p.y());
        if (!known(w) || !state(w).positionWritable) {
            return false;
        }
        state(w).position = p;
        return true;
    }
    bool setSize(WindowId w, QSizeF s) override {
        owner_.log << QStringLiteral("size %1x%2").arg(s.width()).arg(s.height());
        if (!known(w) || !state(w).sizeWritable) {
            return false;
        }
        state(w).size = s;
        return true;
    }
    CloseButton closeButton(WindowId w) override {
        return known(w) ? state(w).close : CloseButton::missing;
    }
    bool pressClose(WindowId w) override {
        owner_.log << QStringLiteral("close");
        if (!known(w) || !state(w).pressWorks) {
            return false;
        }
        closing_.push_back(w);
        return true;
    }
    std::optional<bool> isOpen(WindowId w) override {
        // A window without state counts as closed, not as unanswered.
        if (!known(w)) {
            return false;
        }
        FakeWindows::Window& window = state(w);
        // Only a press through this object starts the countdown. With looksUntilClosed 2, two
        // calls after the press still say open and the third closes the window; a negative value
        // is not counted down, so the window stays.
        if (window.open && std::find(closing_.begin(), closing_.end(), w) != closing_.end() &&
            window.looksUntilClosed >= 0 && window.looksUntilClosed-- == 0) {
            window.open = false;
        }
        return window.open;
    }

private:
    FakeWindows::App& app() { return owner_.apps[pid_]; }
    bool known(WindowId w) const { return owner_.windowState.count(w) != 0; }
    FakeWindows::Window& state(WindowId w) { return owner_.windowState[w]; }

    FakeWindows& owner_;
    ProcessId pid_;
    bool hidden_ = false; // the last focusedWindow() look-up found the application windowless
    std::vector<WindowId> closing_; // windows asked to close through this object
};

} // namespace

std::unique_ptr<ProcessWindows> FakeWindows::forProcess(ProcessId pid,
                                                        std::chrono::milliseconds requestLimit) {
    connections.emplace_back(pid, requestLimit);
    return std::make_unique<FakeProcessWindows>(*this, pid);
}

FakeWindows::Window& FakeWindows::addWindow(ProcessId pid, WindowId id) {
    App& a = apps[pid];
    a.focused = id;
    a.main = id;
    // The list is replaced, not extended, while state already kept for `id` stays as it was.
    a.all = std::vector<WindowId>{id};
    return windowState[id];
}

} // namespace kestrola::platform
