#pragma once

#include "platform/Windows.h"
#include "platform/Workspace.h"

#include <QString>
#include <QStringList>

namespace kestrola::platform {

// Other applications' windows on a wlroots compositor, through its foreign-toplevel list
// (WaylandToplevels). Wayland names no process behind a window: a process's windows are those
// whose app ID is its application's, as the desktop entry it was launched from (the entry's ID
// without ".desktop", its StartupWMClass) or its program's file name say; two copies of one
// application share their windows. Positions and sizes are not told: they read as unknown and
// cannot be set, and maximising is the compositor's own. Usable from any thread: each request
// speaks to the compositor over a connection of its own.
class WaylandWindows : public Windows {
public:
    // Whether the compositor offers the foreign-toplevel list.
    bool isTrusted() override;
    std::unique_ptr<ProcessWindows> forProcess(ProcessId pid,
                                               std::chrono::milliseconds requestLimit) override;

    // The app IDs the windows of `pid` go by.
    static QStringList appIdsOf(ProcessId pid);
    static bool matches(const QString& appId, const QStringList& appIds);
};

// The session's applications on a wlroots compositor: desktop entries and launching through GIO,
// processes from /proc, windows and activation through the foreign-toplevel list.
//
// The running processes of an entry are this user's processes on this compositor (by their
// WAYLAND_DISPLAY and XDG_RUNTIME_DIR) that GIO launched from it
// (GIO_LAUNCHED_DESKTOP_FILE, with GIO_LAUNCHED_DESKTOP_FILE_PID naming that very process), or
// that run its program (/proc/PID/exe is the entry's executable found on PATH); never this
// program. A process is in front when the activated window is one of its application's, and
// hidden when every such window is minimised. Launching hands the program an activation token
// (XDG_ACTIVATION_TOKEN) where the compositor gives them out, and answers once a window of the
// entry's app ID shows (within a few seconds); an entry with a window already gets it activated
// instead.
class WaylandWorkspace : public Workspace {
public:
    std::optional<QUrl> applicationUrl(const QString& id) override;
    std::optional<QString> identifierAt(const QUrl& url) override;
    std::vector<RunningApplication> runningApplications(const QString& id) override;
    std::optional<ProcessId> frontmostProcess() override;
    bool isActive(ProcessId pid) override;
    bool isHidden(ProcessId pid) override;
    bool isTerminated(ProcessId pid) override;
    void unhide(ProcessId pid) override;
    void activate(ProcessId pid) override;
    QCoro::Task<LaunchResult> launch(QUrl url) override;
    QCoro::Task<std::optional<QString>> reopen(ProcessId pid, QUrl url) override;
};

} // namespace kestrola::platform
