#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrola::platform {

using ProcessId = std::int32_t;

// A running application: one process that belongs to an installed application.
struct RunningApplication {
    ProcessId pid = 0;
    // The application entry the process was started from, when the system knows it.
    std::optional<QUrl> entryUrl;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// What a launch delivered: the process that was started (or that was already running and was
// brought forward), or the system's own description of why it could not be launched.
struct LaunchResult {
    ProcessId pid = 0;
    std::optional<QString> error;
    // Whether a window of the application showed before the launch answered. A program may run
    // without one (a tray icon only), which is no failure.
    bool showsWindow = true;
};

// The applications of the session as the core needs them: which are installed under an
// identifier, which run, which one is in front, and how to launch, activate and unhide them.
//
// Failure: queries answer "nothing" (no entry, no processes, not active) when the system cannot be
// reached or does not answer in time; commands are requests and report no outcome except where a
// result is given. No call blocks for long and none throws.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The entry of the installed application with this identifier.
    virtual std::optional<QUrl> applicationUrl(const QString& id) = 0;
    // The identifier that the entry at `url` declares; nothing when there is no readable entry.
    virtual std::optional<QString> identifierAt(const QUrl& url) = 0;
    // Every running process of the application with this identifier, in a stable order.
    virtual std::vector<RunningApplication> runningApplications(const QString& id) = 0;
    // The process whose window is in front, if any.
    virtual std::optional<ProcessId> frontmostProcess() = 0;

    virtual bool isActive(ProcessId pid) = 0;
    virtual bool isHidden(ProcessId pid) = 0;
    virtual bool isTerminated(ProcessId pid) = 0;
    virtual void unhide(ProcessId pid) = 0;
    // Lets the process take activation from this program and asks it to come to the front.
    virtual void activate(ProcessId pid) = 0;

    // Launches the application of the entry at `url`, or brings forward a copy of it that
    // already runs and shows a window. Waits a few seconds at most for the first window.
    virtual QCoro::Task<LaunchResult> launch(QUrl url) = 0;
    // Brings an already running process forward through its entry at `url`, never starting a
    // second instance. Nothing on success, else the system's description of the failure.
    virtual QCoro::Task<std::optional<QString>> reopen(ProcessId pid, QUrl url) = 0;
};

} // namespace kestrola::platform
