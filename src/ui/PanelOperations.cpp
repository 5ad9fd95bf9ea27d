#include "ui/PanelOperations.h"

#include "app/Controller.h"
#include "ui/AccessibilitySetup.h"
#include "ui/CommandEditor.h"
#include "ui/ShortcutRecorder.h"
#include "ui/SnapTeaching.h"
#include "ui/VoiceGuide.h"
#include "ui/WindowRules.h"

#include <QCoreApplication>

namespace kestrola {

PanelOperations PanelOperations::standard(Controller& controller, WindowRules& windows) {
    PanelOperations operations;
    operations.showSetup = [&windows] { windows.showSetup(); };
    operations.showGuide = [&windows] { windows.showGuide(); };
    operations.showTeaching = [&windows] { windows.showTeaching(); };
    operations.showAbout = [&windows] { windows.showAbout(); };
    operations.editCommand = [&windows](std::optional<int> gesture, std::optional<QUuid> id) {
        windows.editCommand(gesture, id);
    };
    // The task runs on by itself; the panel does not wait for the recorder.
    operations.selectShortcut = [&controller](Hotkey hotkey, int gesture) {
        controller.selectShortcut(hotkey, gesture);
    };
    operations.quit = [] { QCoreApplication::quit(); };
    return operations;
}

WindowRules::Factories standardWindows(Controller& controller, WindowRules& windows,
                                       std::function<AccessProblem()> diagnose) {
    WindowRules::Factories factories;
    factories.setup = [&controller, &windows, diagnose = std::move(diagnose)]() -> QWidget* {
        return new AccessibilitySetup(controller, {[&windows] { windows.finishSetup(); }, diagnose,
                                                   [&windows] { windows.showTeaching(); }});
    };
    factories.guide = [&controller, &windows]() -> QWidget* {
        return new VoiceGuide(controller, {[&windows](std::optional<QUuid> id) {
                                  windows.editCommand(std::nullopt, id);
                              }});
    };
    factories.editor = [&controller, &windows](std::optional<int> gesture, QUuid id) -> QWidget* {
        return new CommandEditor(controller, gesture, id,
                                 {[&windows] { windows.editorFinished(); }, {}});
    };
    factories.teaching = [&controller]() -> QWidget* { return new SnapTeaching(controller, {}); };
    return factories;
}

} // namespace kestrola
