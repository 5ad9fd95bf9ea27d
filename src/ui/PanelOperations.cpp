#include "ui/PanelOperations.h"

#include "ui/ShortcutRecorder.h"
#include "ui/WindowRules.h"

#include <QCoreApplication>

namespace kestrola {

PanelOperations PanelOperations::standard(Controller& controller, WindowRules& windows) {
    PanelOperations operations;
    operations.showSetup = [&windows] { windows.showSetup(); };
    operations.showGuide = [&windows] { windows.showGuide(); };
    operations.editCommand = [&windows](std::optional<int> gesture, std::optional<QUuid> id) {
        windows.editCommand(gesture, id);
    };
    // The task runs on by itself; the panel does not wait for the recorder.
    operations.selectShortcut = [&controller](Hotkey hotkey, int gesture) {
        kestrola::selectShortcut(controller, hotkey, gesture);
    };
    operations.quit = [] { QCoreApplication::quit(); };
    return operations;
}

} // namespace kestrola
