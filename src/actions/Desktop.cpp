#include "actions/Desktop.h"

#include "logging/Logging.h"
#include "tasks/MainThreadTask.h"

#include <cmath>
#include <thread>

namespace kestrola {

using namespace std::chrono_literals;
using platform::ProcessId;
using platform::ProcessWindows;
using platform::WindowId;

namespace {

constexpr int activationPolls = 6;
constexpr auto activationPollGap = 50ms;
constexpr auto reopenSettle = 200ms;
constexpr int maximizeAttempts = 30;
constexpr auto maximizeAttemptGap = 150ms;
constexpr auto closeLookGap = 50ms;

QString noResizableWindow(const QString& name) {
    return QStringLiteral("No resizable window found in ") + name + QStringLiteral(".");
}

bool isFinite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

} // namespace

QCoro::Task<QString> Desktop::open(Assignment assignment) {
    const QString name = assignment.displayName();
    // Open what is installed under the identifier now, not the stored location, which may be stale.
    const std::optional<QUrl> url = workspace_.applicationUrl(assignment.bundleID);
    if (!url) {
        qCInfo(logging::actions) << "The application to open is not installed";
        co_return QStringLiteral("Couldn’t find ") + name;
    }
    const platform::LaunchResult launched = co_await workspace_.launch(*url);
    if (launched.error) {
        co_return *launched.error;
    }
    co_return QStringLiteral("Opened ") + name;
}

QCoro::Task<std::optional<QString>> Desktop::present(Assignment assignment, std::stop_token stop) {
    const QString name = assignment.displayName();
    const std::vector<platform::RunningApplication> running =
        workspace_.runningApplications(assignment.bundleID);
    if (running.empty()) {
        co_return co_await launchPath(assignment, stop);
    }

    // Of several copies, prefer the one started from the stored entry.
    platform::RunningApplication chosen = running.front();
    for (const platform::RunningApplication& app : running) {
        if (app.entryUrl && *app.entryUrl == assignment.url) {
            chosen = app;
            break;
        }
    }
    const ProcessId pid = chosen.pid;

    if (assignment.maximize) {
        // A running application without a window gets opened again, which makes most of them
        // show one. The look runs on the main thread, so it gets the short time limit too.
        const std::unique_ptr<ProcessWindows> app = windows_.forProcess(pid, presentRequestLimit);
        if (!app || !mainWindow(*app)) {
            co_return co_await launchPath(assignment, stop);
        }
    }

    if (workspace_.isHidden(pid)) {
        workspace_.unhide(pid);
    }

    if (!workspace_.isActive(pid)) {
        workspace_.activate(pid);
        bool active = false;
        for (int poll = 0; poll < activationPolls; ++poll) {
            if (workspace_.isActive(pid)) {
                active = true;
                break;
            }
            co_await sleepFor(activationPollGap, stop);
        }
        if (!active) {
            if (!chosen.entryUrl || workspace_.isTerminated(pid)) {
                qCInfo(logging::actions) << "Process" << pid << "ended before it came forward";
                co_return name + QStringLiteral(" isn’t running.");
            }
            if (std::optional<QString> error = co_await workspace_.reopen(pid, *chosen.entryUrl)) {
                co_return error;
            }
            co_await sleepFor(reopenSettle, stop);
            if (!workspace_.isActive(pid)) {
                qCInfo(logging::actions) << "Process" << pid << "did not come forward";
                co_return QStringLiteral("Couldn’t bring ") + name +
                    QStringLiteral(" to the front.");
            }
        }
    }

    if (!assignment.maximize) {
        co_return std::nullopt;
    }
    co_return co_await maximize(pid, name, stop);
}

QCoro::Task<std::optional<QString>> Desktop::launchPath(const Assignment& assignment,
                                                        std::stop_token stop) {
    const QString name = assignment.displayName();
    // The stored entry is used only while it still declares the same identifier; an application
    // replaced under that location is looked up again by identifier.
    std::optional<QUrl> launchUrl;
    if (const std::optional<QString> id = workspace_.identifierAt(assignment.url);
        id && *id == assignment.bundleID) {
        launchUrl = assignment.url;
    } else {
        launchUrl = workspace_.applicationUrl(assignment.bundleID);
    }
    if (!launchUrl) {
        qCInfo(logging::actions) << "The assigned application is no longer installed";
        co_return QStringLiteral("Choose ") + name + QStringLiteral(" again in Kestrola.");
    }
    const platform::LaunchResult launched = co_await workspace_.launch(*launchUrl);
    if (launched.error) {
        co_return launched.error;
    }
    if (!launched.showsWindow) {
        // Nothing to bring forward or to maximise yet; the launch already waited for a window.
        qCInfo(logging::actions) << "Process" << launched.pid << "runs without a window";
        co_return startedWithoutWindow(name);
    }
    if (!assignment.maximize) {
        co_return std::nullopt;
    }
    co_return co_await maximize(launched.pid, name, stop);
}

QCoro::Task<std::optional<QString>> Desktop::maximize(ProcessId pid, const QString& name,
                                                      std::stop_token stop) {
    const std::unique_ptr<ProcessWindows> app = windows_.forProcess(pid, presentRequestLimit);
    if (!app) {
        co_return noResizableWindow(name);
    }
    // Each attempt waits first, so the first one comes a moment after the application became
    // active or was launched: windows appear and settle late.
    for (int attempt = 0; attempt < maximizeAttempts; ++attempt) {
        co_await sleepFor(maximizeAttemptGap, stop);
        if (std::optional<std::optional<QString>> result = maximizeAttempt(pid, *app, name)) {
            co_return *result;
        }
    }
    qCInfo(logging::actions) << "No window of process" << pid << "could be maximised after"
                             << maximizeAttempts << "attempts";
    co_return noResizableWindow(name);
}

std::optional<std::optional<QString>> Desktop::maximizeAttempt(ProcessId pid, ProcessWindows& app,
                                                               const QString& name) {
    constexpr std::nullopt_t tryAgain = std::nullopt;
    using Result = std::optional<QString>;

    if (workspace_.isTerminated(pid)) {
        return Result(noResizableWindow(name));
    }
    if (!workspace_.isActive(pid)) {
        return tryAgain;
    }
    const std::optional<WindowId> window = mainWindow(app);
    if (!window) {
        return tryAgain;
    }
    if (app.isMinimized(*window) == true) {
        // Restored now, resized in the next attempt once the window is back on screen.
        if (!app.setMinimized(*window, false)) {
            return Result(noResizableWindow(name));
        }
        return tryAgain;
    }
    if (app.isFullScreen(*window) == true) {
        // Full screen already is the biggest it gets; leaving it alone counts as success.
        return Result(std::nullopt);
    }
    if (const std::optional<bool> maximized = app.maximize(*window)) {
        if (!*maximized) {
            qCInfo(logging::actions) << "The window system did not maximise window" << *window;
            return Result(QStringLiteral("The desktop didn’t maximize the ") + name +
                          QStringLiteral(" window."));
        }
        return Result(std::nullopt);
    }
    const std::vector<platform::Screen> screens = screens_.screens();
    if (screens.empty()) {
        return tryAgain;
    }
    const std::optional<QRectF> frame = windowFrame(app, *window);
    if (!frame) {
        return tryAgain;
    }
    std::vector<QRectF> usable;
    usable.reserve(screens.size());
    for (const platform::Screen& screen : screens) {
        usable.push_back(screen.usable);
    }
    const std::optional<QRectF> target =
        targetFrame(*frame, usable, screens.front().frame.height());
    if (!target) {
        return tryAgain;
    }
    if (!isFinite(*target)) {
        return Result(noResizableWindow(name));
    }
    // Size first so the move is not refused for a window too big for the new place, then size
    // again because some windows limit their size by where they are.
    if (!app.setSize(*window, target->size()) || !app.setPosition(*window, target->topLeft()) ||
        !app.setSize(*window, target->size())) {
        qCInfo(logging::actions) << "The window manager refused to resize window" << *window;
        return Result(name + QStringLiteral(" doesn’t allow resizing this window."));
    }
    return Result(std::nullopt);
}

QString Desktop::startedWithoutWindow(const QString& name) {
    return QStringLiteral("“") + name + QStringLiteral("” started but shows no window yet.");
}

QString Desktop::closeWindow(const Assignment& assignment, std::chrono::milliseconds closeWait) {
    const QString name = assignment.displayName();
    const std::vector<platform::RunningApplication> running =
        workspace_.runningApplications(assignment.bundleID);
    if (running.empty()) {
        return name + QStringLiteral(" isn’t running.");
    }
    if (running.size() > 1) {
        // Closing a window of the wrong copy would be worse than closing none.
        return QStringLiteral("Multiple copies of ") + name + QStringLiteral(" are running.");
    }
    if (!windows_.isTrusted()) {
        return QStringLiteral("Allow Kestrola Accessibility access to close windows.");
    }
    const QString noWindow = QStringLiteral("No closable window in ") + name;
    const QString refused =
        QStringLiteral("Couldn’t close the ") + name + QStringLiteral(" window.");
    const std::unique_ptr<ProcessWindows> app =
        windows_.forProcess(running.front().pid, closeRequestLimit);
    if (!app) {
        return noWindow;
    }
    const std::optional<WindowId> window = mainWindow(*app);
    if (!window) {
        return noWindow;
    }
    switch (app->closeButton(*window)) {
    case platform::CloseButton::missing:
        return noWindow;
    case platform::CloseButton::disabled:
        return refused;
    case platform::CloseButton::enabled:
    case platform::CloseButton::unknown:
        break;
    }
    if (!app->pressClose(*window)) {
        return refused;
    }
    // The request goes out once only: an application that asks about unsaved work must not be
    // asked twice. Whether its window went is looked at, so a request that came to nothing is
    // not reported as sent.
    const auto until = std::chrono::steady_clock::now() + closeWait;
    while (app->isOpen(*window) == true) {
        if (std::chrono::steady_clock::now() >= until) {
            qCInfo(logging::actions) << "Window" << *window << "was still open" << closeWait.count()
                                     << "ms after the close request";
            return name + QStringLiteral(" didn’t close its window.");
        }
        std::this_thread::sleep_for(closeLookGap);
    }
    return QStringLiteral("Sent close request to ") + name;
}

std::optional<WindowId> Desktop::mainWindow(ProcessWindows& app) {
    if (std::optional<WindowId> focused = app.focusedWindow()) {
        return focused;
    }
    if (std::optional<WindowId> main = app.mainWindow()) {
        return main;
    }
    if (std::optional<std::vector<WindowId>> all = app.windows(); all && !all->empty()) {
        return all->front();
    }
    return std::nullopt;
}

std::optional<QRectF> Desktop::windowFrame(ProcessWindows& app, WindowId window) {
    const std::optional<QPointF> position = app.position(window);
    const std::optional<QSizeF> size = app.size(window);
    if (!position || !size) {
        return std::nullopt;
    }
    return QRectF(*position, *size);
}

} // namespace kestrola
