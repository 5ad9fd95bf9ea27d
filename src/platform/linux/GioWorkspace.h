#pragma once

#include "platform/Workspace.h"

#include <QString>

namespace kestrola::platform {

class X11Windows;

// The session's applications: desktop entries through GIO, processes from /proc, windows and
// activation through EWMH. Usable from any thread.
//
// Which running processes belong to the entry with desktop-file ID `id` (say
// "org.example.App.desktop", base "org.example.App"): every process on our display that
// - owns a client window whose _GTK_APPLICATION_ID is the base, or whose
//   _KDE_NET_WM_DESKTOP_FILE is the base or the ID, or whose WM_CLASS (either part, any case)
//   is the entry's StartupWMClass, or, for an entry without one, is the base or the name of
//   the entry's program; or
// - runs the entry's program: /proc/PID/exe is the program found on PATH, or argv[0] has the
//   program's name. Generic launchers and interpreters (sh, env, python3, …) never match this way.
//   A process matched only so whose parent process matches too is part of its parent's copy (a
//   browser's content processes), not a copy of its own.
// Only processes of this user whose DISPLAY is ours count, this program never does, and they are
// listed by process id. A process's entry is the desktop file GIO recorded when it launched that
// very process (GIO_LAUNCHED_DESKTOP_FILE, with GIO_LAUNCHED_DESKTOP_FILE_PID naming it, since
// children inherit both), else the file the ID names now.
//
// Activation sends _NET_ACTIVE_WINDOW for the process's topmost window as a pager would, which
// also restores a minimised window. A process is in front when the window in front is its own:
// the active window, or the topmost window if that one takes no keyboard focus. Hidden means every
// window of the process is minimised. Launching is GIO's: the entry's Exec runs directly, never
// through a shell; the launch answers once a window of the entry shows (within a few seconds),
// with the process that owns it, which need not be the one GIO started (a wrapper script, or an
// entry the session bus starts). Reopening never starts a second copy: a D-Bus activatable entry
// is activated through GIO, any other gets its window activated again.
class GioWorkspace : public Workspace {
public:
    explicit GioWorkspace(X11Windows& windows);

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

    // The entry's file and Name for an identifier, as GIO finds it.
    struct Entry {
        QString path;
        QString name;
    };
    static std::optional<Entry> findEntry(const QString& id);

private:
    X11Windows& windows_;
};

} // namespace kestrola::platform
