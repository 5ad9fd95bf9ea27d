#pragma once

#include "platform/Windows.h"

#include <QString>
#include <QStringList>

#include <map>

namespace kestrola::platform {

// Scriptable windows for tests. Writes change the window's state, so a test sees where a window
// ended up; every write is also recorded in `log`, in order.
class FakeWindows : public Windows {
public:
    struct Window {
        bool minimized = false;
        bool fullScreen = false;
        std::optional<QPointF> position{QPointF(100, 100)};
        std::optional<QSizeF> size{QSizeF(400, 300)};
        bool minimizedWritable = true;
        bool positionWritable = true;
        bool sizeWritable = true;
        CloseButton close = CloseButton::enabled;
        bool pressWorks = true;
        // After a press that works, the window goes once isOpen() has been asked this many
        // times; negative: the application keeps it.
        int looksUntilClosed = 0;
        bool open = true;
    };
    struct App {
        std::optional<WindowId> focused;
        std::optional<WindowId> main;
        std::optional<std::vector<WindowId>> all;
        // The application shows no window until this many window look-ups have been made.
        int lookupsBeforeWindows = 0;
    };

    bool trusted = true;
    std::map<ProcessId, App> apps;
    std::map<WindowId, Window> windowState;

    QStringList log;
    std::vector<std::pair<ProcessId, std::chrono::milliseconds>> connections;
    int lookups = 0;

    bool isTrusted() override { return trusted; }
    std::unique_ptr<ProcessWindows> forProcess(ProcessId pid,
                                               std::chrono::milliseconds requestLimit) override;

    // Gives `pid` one ordinary window `id` that is also its focused window.
    Window& addWindow(ProcessId pid, WindowId id);
};

} // namespace kestrola::platform
