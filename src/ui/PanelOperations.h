#pragma once

#include "keys/Hotkey.h"
#include "ui/AccessibilitySetup.h"
#include "ui/WindowRules.h"

#include <QUuid>

#include <functional>
#include <optional>

namespace kestrola {

class Controller;

// What the panel and the tray menu ask for beyond the controller's own operations: the windows,
// the hotkey
// choice (which may record a chord) and quitting. Tests put recorders in their place.
struct PanelOperations {
    std::function<void()> showSetup;
    std::function<void()> showGuide;
    std::function<void()> showTeaching;
    std::function<void()> showAbout;
    std::function<void(std::optional<int> gesture, std::optional<QUuid> id)> editCommand;
    std::function<void(Hotkey hotkey, int gesture)> selectShortcut;
    std::function<void()> quit;

    // The real ones: windows through `windows`, hotkeys recorded with the modal prompt, and the
    // application's quit. Both references must outlive the panel.
    static PanelOperations standard(Controller& controller, WindowRules& windows);
};

// The real windows for `windows`: the set-up window (told by `diagnose` what this desktop lacks),
// the voice guide, the command editor and the teaching window, each calling back into `windows`
// when its own buttons close it. Both references must outlive every window made.
WindowRules::Factories standardWindows(Controller& controller, WindowRules& windows,
                                       std::function<AccessProblem()> diagnose);

} // namespace kestrola
