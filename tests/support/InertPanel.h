#pragma once

#include "ui/PanelOperations.h"

namespace kestrola::test {

// Panel operations that do nothing, for a panel that is only looked at.
inline PanelOperations inertPanelOperations() {
    PanelOperations operations;
    operations.showSetup = [] {};
    operations.showGuide = [] {};
    operations.showTeaching = [] {};
    operations.showAbout = [] {};
    operations.editCommand = [](std::optional<int>, std::optional<QUuid>) {};
    operations.selectShortcut = [](Hotkey, int) {};
    operations.quit = [] {};
    return operations;
}

} // namespace kestrola::test
