#pragma once

// The `kestrola` program as a user meets it: started in a private home, and its windows found on
// the test's X display the way another X client sees them.

#include "support/KestrolaRun.h"
#include "support/ScopedEnvironment.h"

#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kestrola::test {

// A private home with its own configuration and runtime folders.
struct PrivateHome {
    PrivateHome();
    QProcessEnvironment environment() const;
    QString settingsPath() const;
    QTemporaryDir dir;
};

// A system tray (tint2, at the bottom of the screen) on the test's display, its configuration in
// `home`; stopped on destruction.
class TrayHost {
public:
    explicit TrayHost(const PrivateHome& home);
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;
    bool started() const { return pid_ > 0; }
    // Waits until the tray holds the display's tray selection. Under a loaded sanitizer run,
    // tint2 now and then never takes it: one that has exited, or has not taken it within 10 s,
    // is started again.
    bool waitUntilReady(int timeoutMs);
    // What tint2 printed, for failure messages.
    std::string log() const;

private:
    ScopedEnvironment environment_;
    QString log_;
    pid_t pid_ = -1;
};

// Whether a system tray holds the display's tray selection.
bool trayRunning();

// One mapped window of a process, wherever it is in the window tree.
struct ClientWindow {
    std::uint32_t id = 0;
    QRect geometry; // on the root window
    bool overrideRedirect = false;
    bool managed = false;  // in the window manager's client list
    bool topLevel = false; // a child of the root window
    bool tooltip = false;  // typed as a tooltip (the status overlay)
    QString title;
};

// Every viewable window whose _NET_WM_PID is `pid`.
std::vector<ClientWindow> windowsOf(qint64 pid);

// One line per window, for failure messages.
std::string describe(const std::vector<ClientWindow>& windows);

// The process's popup: a top-level override-redirect window that is not a tooltip. Qt marks a
// popup without a parent as a normal window, so the type alone cannot tell.
std::optional<ClientWindow> popupOf(qint64 pid);
// The process's window that the window manager frames, titled `title`.
std::optional<ClientWindow> managedWindowOf(qint64 pid, const QString& title);
// The process's icon in a system tray: a window embedded in another client's window.
std::optional<ClientWindow> trayIconOf(qint64 pid);

// The window the window manager has made active (_NET_ACTIVE_WINDOW), 0 for none.
std::uint32_t activeWindow();

// Asks the window manager to close `window`, as its close button does.
void closeWindow(std::uint32_t window);
// Whether `window` is in the window manager's client list: a closed window leaves it only once
// the window manager has let it go, which can be a while after the window was unmapped.
bool listedByWindowManager(std::uint32_t window);

// The root window's _NET_WORKAREA (the screen outside panels and docks), if the window manager
// sets one.
std::optional<QRect> workArea();

} // namespace kestrola::test
