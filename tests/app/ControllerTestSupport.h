#pragma once

// A controller wired to fakes: a memory store, a scripted microphone, a recording keyboard, a
// scriptable workspace with windows and screens, a panel, a tray icon and windows that record
// what they were asked. No widget is made: the tests run without a display.

#include "actions/Desktop.h"
#include "app/Controller.h"
#include "detection/SoundClassifier.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeKeyboard.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindows.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "support/FakeWindowHost.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Readable failure messages for texts.
QT_BEGIN_NAMESPACE inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace kestrola::test {

// Lets the main thread's queued work run: the listener's callbacks moved over from its threads,
// the continuations of waits that are over. A marker queued behind that work starts a zero timer
// when its turn comes, behind the timers already due; a few rounds of that take in the work the
// first round queues in turn. No fixed time: it returns as soon as the last round is through.
inline void settle(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
        QEventLoop loop;
        QMetaObject::invokeMethod(
            &loop, [&loop] { QTimer::singleShot(0, &loop, &QEventLoop::quit); },
            Qt::QueuedConnection);
        QTimer::singleShot(10000, &loop, [&loop] {
            ADD_FAILURE() << "the main thread's queue did not run through in 10 s";
            loop.quit();
        });
        loop.exec();
    }
}

// Classifies nothing: the tests drive the listener's callbacks themselves.
// An installed application named `name`, as the catalogue lists one from
// /usr/share/applications/<name in small letters>.desktop.
inline Assignment installedApp(const QString& name) {
    return {QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/") + name.toLower() +
                                QStringLiteral(".desktop")),
            name.toLower() + QStringLiteral(".desktop"), false, name};
}

class SilentClassifier : public SoundClassifier {
public:
    void setHandlers(ResultHandler, FailureHandler) override {}
    void analyze(const AudioBuffer&, std::int64_t) override {}
};

class FakePanel : public PanelHost {
public:
    bool shown = false;
    bool asWindow = false; // how it was last opened
    int opens = 0;
    int closes = 0;
    QRect anchor; // where it was last opened next to

    bool isShown() const override { return shown; }
    void open(const QRect& at) override {
        anchor = at;
        shown = true;
        asWindow = false;
        ++opens;
    }
    void openAsWindow() override {
        shown = true;
        asWindow = true;
        ++opens;
    }
    void close() override {
        shown = false;
        ++closes;
    }
};

class FakeTrayIcon : public TrayIcon {
public:
    explicit FakeTrayIcon(std::function<void()> clicked)
        : click(std::move(clicked)) {}

    bool shown = false;
    std::optional<bool> listening; // the image last asked for
    QRect place;                   // what geometry() answers
    std::function<void()> click;   // what a click on the icon does

    void show() override { shown = true; }
    void setListening(bool on) override { listening = on; }
    QRect geometry() const override { return place; }
};

class ControllerFixture : public ::testing::Test {
protected:
    static constexpr platform::ProcessId editorPid = 501;  // the application the user works in
    static constexpr platform::ProcessId browserPid = 502; // a third application

    Controller::Services services() {
        Controller::Services s;
        s.store = &store;
        s.audioInput = [this](const QString& source) {
            auto input = std::make_shared<FakeAudioInput>();
            if (startFailure) {
                input->setStartFailure(startFailure, startFailureCause);
            } else if (goneSources.contains(source)) {
                input->setStartFailure(AudioInput::Failure::of(AudioInput::Cause::source).message);
            }
            inputSources.push_back(source);
            inputs.push_back(input);
            return std::static_pointer_cast<AudioInput>(input);
        };
        s.serverRetryWait = [this](std::chrono::milliseconds delay,
                                   std::stop_token stop) -> QCoro::Task<> {
            retryDelays.push_back(delay);
            if (duringRetryWait) {
                duringRetryWait();
            }
            // Over at the next turn of the event loop, not at once: a try that fails again
            // schedules the next one from a fresh stack.
            co_await sleepFor(std::chrono::milliseconds(0), stop);
        };
        s.classifier = [](const AudioFormat&) { return std::make_unique<SilentClassifier>(); };
        s.keyboard = &keyboard;
        s.workspace = &workspace;
        s.desktop = &desktop;
        s.accessibility = [this] { return accessible; };
        s.commandShell = commandShell;
        s.trayAvailable = [this] { return tray; };
        s.trayIcon = [this](std::function<void()> clicked) -> std::unique_ptr<TrayIcon> {
            if (makeTrayIcon) {
                return makeTrayIcon(std::move(clicked));
            }
            auto icon = std::make_unique<FakeTrayIcon>(std::move(clicked));
            trayIcon = icon.get();
            return std::unique_ptr<TrayIcon>(std::move(icon));
        };
        return s;
    }

    // The controller under test, built on first use so a test can prepare the store first.
    Controller& controller() {
        if (!controller_) {
            controller_ = std::make_unique<Controller>(services());
            auto panel = std::make_unique<FakePanel>();
            this->panel = panel.get();
            controller_->setPanel(std::move(panel));
            controller_->setWindows(&host);
        }
        return *controller_;
    }

    void TearDown() override { controller_.reset(); }

    // Makes the microphones handed out from now on fail to start for want of a sound server,
    // or start again.
    void serverDown(bool down) {
        startFailure = down ? std::optional<QString>(QStringLiteral("The sound server cannot be "
                                                                    "reached."))
                            : std::nullopt;
        startFailureCause = AudioInput::Cause::server;
    }

    // Makes `pid` the application in front.
    void front(platform::ProcessId pid) { workspace.makeActive(pid); }

    MemoryPreferencesStore store;
    std::vector<std::shared_ptr<FakeAudioInput>> inputs;
    std::vector<QString> inputSources;   // the source each of `inputs` was made for
    QSet<QString> goneSources;           // sources whose microphones fail to start
    std::optional<QString> startFailure; // what the next microphones' start() answers
    AudioInput::Cause startFailureCause = AudioInput::Cause::source;
    // The waits the controller asked for before tries at a lost sound server, in order, and
    // what the test does while one is pending (a user's pause, say).
    std::vector<std::chrono::milliseconds> retryDelays;
    std::function<void()> duringRetryWait;
    platform::FakeKeyboard keyboard;
    platform::FakeWorkspace workspace;
    platform::FakeWindows windows;
    platform::FakeScreens screens;
    Desktop desktop{workspace, windows, screens};
    bool accessible = true;
    QString commandShell = ShellCommand::fallbackShell; // what the user's commands run with
    bool tray = true;                                   // whether the desktop has a system tray
    FakePanel* panel = nullptr;
    FakeWindowHost host;              // the controller()'s other windows
    FakeTrayIcon* trayIcon = nullptr; // made at launch
    // Makes the real tray icon instead, when set.
    std::function<std::unique_ptr<TrayIcon>(std::function<void()> clicked)> makeTrayIcon;

private:
    std::unique_ptr<Controller> controller_;
};

} // namespace kestrola::test
