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

    // Any thread. Asks the application's main window to close; always answers with a message.
    QString closeWindow(const Assignment& assignment);

    // How long a single window request may take while presenting (on the main thread, so short)
    // and while closing.
    static constexpr std::chrono::milliseconds presentRequestLimit{300};
    static constexpr std::chrono::milliseconds closeRequestLimit{600};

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
