#pragma once

#include "actions/Hotkey.h"

#include <QUuid>

#include <functional>
#include <optional>

namespace kestrola {

class Controller;
class WindowRules;

// What the panel asks for beyond the controller's own operations: the windows, the hotkey
// choice (which may record a chord) and quitting. Tests put recorders in their place.
struct PanelOperations {
    std::function<void()> showSetup;
    std::function<void()> showGuide;
    std::function<void(std::optional<int> gesture, std::optional<QUuid> id)> editCommand;
    std::function<void(Hotkey hotkey, int gesture)> selectShortcut;
    std::function<void()> quit;

    // The real ones: windows through `windows`, hotkeys recorded with the modal prompt, and the
    // application's quit. Both references must outlive the panel.
    static PanelOperations standard(Controller& controller, WindowRules& windows);
};

} // namespace kestrola
