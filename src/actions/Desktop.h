#pragma once

#include "platform/Screens.h"
#include "platform/Windows.h"
#include "platform/Workspace.h"
#include "settings/Assignment.h"

#include <QCoroTask>
#include <QRectF>
#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrola {

// What Kestrola does to other applications: launch or bring one to the front, stretch its main
// window over the usable area of its screen, close its main window. Holds nothing between calls;
// every outcome is a one-line text for the status line and the overlay, and nothing throws.
class Desktop {
public:
    Desktop(platform::Workspace& workspace, platform::Windows& windows, platform::Screens& screens)
        : workspace_(workspace)
        , windows_(windows)
        , screens_(screens) {}

    // Main thread. Launches the installed application; always answers with a message.
    QCoro::Task<QString> open(Assignment assignment);

    // Main thread. Activates or launches the application and, when the assignment asks for it,
    // maximises its main window. Nothing on success, else a message. A stop request cuts every
    // wait short, so a stopped call still ends quickly with a normal result.
    QCoro::Task<std::optional<QString>> present(Assignment assignment, std::stop_token stop = {});

    // Any thread. Asks the application's main window to close and waits up to `closeWait` for
    // it to go; always answers with a message. Blocks the calling thread while it waits.
    QString closeWindow(const Assignment& assignment,
                        std::chrono::milliseconds closeWait = closeWaitLimit);

    // The rectangle that fills the usable area of the screen showing most of `window` (the
    // assignment's target frame, the maximise step's geometry). `window` and the result have
    // their origin at the primary screen's top-left corner (y down); `screens` are usable areas
    // with the origin at its bottom-left corner (y up), primary first. Pure: no platform call.
    static std::optional<QRectF>
    targetFrame(const QRectF& window, const std::vector<QRectF>& screens, double primaryHeight);

    // What present() answers when the application started and runs, yet showed no window within
    // the launch's wait (a program that lives in the tray): an outcome to tell, not a failure.
    static QString startedWithoutWindow(const QString& name);

    // How long a single window request may take while presenting (on the main thread, so short)
    // and while closing.
    static constexpr std::chrono::milliseconds presentRequestLimit{300};
    static constexpr std::chrono::milliseconds closeRequestLimit{600};
    // How long a closed window may take to go before the application counts as keeping it.
    static constexpr std::chrono::milliseconds closeWaitLimit{3000};

private:
    QCoro::Task<std::optional<QString>> launchPath(const Assignment& assignment,
                                                   std::stop_token stop);
    QCoro::Task<std::optional<QString>> maximize(platform::ProcessId pid, const QString& name,
                                                 std::stop_token stop);
    // One attempt of the maximise loop: nothing to try again, else the final result.
    std::optional<std::optional<QString>> maximizeAttempt(platform::ProcessId pid,
                                                          platform::ProcessWindows& windows,
                                                          const QString& name);

    static std::optional<platform::WindowId> mainWindow(platform::ProcessWindows& app);
    static std::optional<QRectF> windowFrame(platform::ProcessWindows& app,
                                             platform::WindowId window);

    platform::Workspace& workspace_;
    platform::Windows& windows_;
    platform::Screens& screens_;
};

} // namespace kestrola
