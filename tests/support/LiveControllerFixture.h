#pragma once

#include "actions/Desktop.h"
#include "app/Controller.h"
#include "detection/SnapClassifier.h"
#include "platform/fake/FakeKeyboard.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindows.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/linux/JsonPreferencesStore.h"
#include "platform/linux/PulseAudioInput.h"
#include "support/PulseFixture.h"

#include <QTemporaryDir>

#include <memory>

namespace kestrola::test {

// The controller's services with the real listening pieces: the suite's PulseAudio microphone,
// the snap classifier and a settings file in a folder of the test's own. What the actions reach
// (keyboard, workspace, windows, screens) are fakes that record what was asked of them.
class LiveControllerFixture : public PulseFixture {
protected:
    void SetUp() override {
        PulseFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(dir.isValid());
    }

    Controller::Services services() {
        Controller::Services s;
        s.store = &store;
        s.audioInput = [](const QString& source) {
            return std::make_shared<PulseAudioInput>(source);
        };
        s.classifier = [](const AudioFormat& format) {
            return std::make_unique<SnapClassifier>(format);
        };
        s.keyboard = &keyboard;
        s.workspace = &workspace;
        s.desktop = &desktop;
        s.accessibility = [] { return true; };
        return s;
    }

    // Binds `gesture` to a command of the user's own that creates the file `mark`, so a test sees
    // the action run. The path goes to the shell as one quoted word of the script.
    static void bindMarkCommand(Controller& controller, const QString& mark, int gesture) {
        CommandLibrary library = controller.commands();
        const QUuid id = QUuid::createUuid();
        library.entries[id] = {QStringLiteral("Mark"),
                               QStringLiteral("touch '") + mark + QStringLiteral("'"),
                               std::nullopt,
                               {}};
        library.selected[gesture] = id;
        controller.setCommands(library);
        controller.assign(SnapAction::command, gesture);
    }

    QTemporaryDir dir;
    JsonPreferencesStore store{dir.filePath(QStringLiteral("settings.json"))};
    platform::FakeKeyboard keyboard;
    platform::FakeWorkspace workspace;
    platform::FakeWindows windows;
    platform::FakeScreens screens;
    Desktop desktop{workspace, windows, screens};
};

} // namespace kestrola::test
