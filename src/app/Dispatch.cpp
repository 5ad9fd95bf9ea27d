// Gesture dispatch and the action flows of the controller.

#include "app/Controller.h"

#include "actions/Desktop.h"
#include "actions/ShellCommand.h"
#include "logging/Logging.h"
#include "platform/Keyboard.h"

#include <QFileInfo>

namespace kestrola {

namespace {

// Turns a count of finger snaps into the action assigned to it and carries that action out, and
// also takes the user's choices of what a gesture does. run applies the checks that can stop a
// gesture, then hands over to a flow that checks its own preconditions and usually continues in a
// coroutine. Hotkey, application and chooser flows hold busy from before they start until their
// result is in, while commands leave it clear. The coroutines keep a QPointer to the controller
// and stop without touching it if it was destroyed while they waited.
const QString separator = QStringLiteral(" · ");
const QString enableAccessibility = QStringLiteral("Enable Accessibility for Kestrola.");
const QString activeAppChanged = QStringLiteral("Active app changed.");
// The chooser shows desktop entries; anything else is not an application we can bring forward.
const QString unusableApplication = QStringLiteral("Choose another application.");

} // namespace

// Counts without a word of their own fall back to digits, so 4 gives "4 snaps".
QString Controller::gestureLabel(int count) {
    switch (count) {
    case 1:
        return QStringLiteral("Single snap");
    case 2:
        return QStringLiteral("Double snap");
    case 3:
        return QStringLiteral("Triple snap");
    default:
        return QString::number(count) + QStringLiteral(" snaps");
    }
}

// The order of the checks decides what the user sees: an open editor swallows the gesture
// silently, while busy and an unfinished setup answer with a message. The detection is recorded
// before any of them, so even an ignored gesture shows up as the last one heard.
void Controller::run(int count) {
    const QString label = gestureLabel(count);
    const QString prefix = label + separator;
    setLastDetection(label);

    // Any gesture ends voice mode, and does nothing else; this comes before the busy check
    // because voice mode itself holds busy.
    if (voiceTask_) {
        // Cancelling only signals the session. Busy is cleared later by the session's own
        // clean-up, so a gesture arriving before that still gets "Action in progress".
        voiceTask_->cancel();
        // Reset before show, because a message shown while the task is set carries the voice
        // suffix.
        voiceTask_.reset();
        show(QStringLiteral("Voice commands stopped"));
        return;
    }
    if (windows_ && windows_->editorOpen()) {
        return;
    }
    if (busy_) {
        show(prefix + QStringLiteral("Action in progress"));
        return;
    }
    if (windows_ && windows_->setupVisible()) {
        show(prefix + QStringLiteral("Finish or skip setup first"));
        return;
    }
    const auto action = actions_.find(count);
    if (action == actions_.end()) {
        return;
    }
    switch (action->second) {
    case SnapAction::hotkey:
        hotkey(count, prefix);
        break;
    case SnapAction::app:
        presentApp(count, prefix);
        break;
    case SnapAction::command: {
        // Stays empty when no command is selected for this count; runCommand then asks the user to
        // choose one.
        std::optional<QUuid> id;
        if (const auto it = commands_.selected.find(count); it != commands_.selected.end()) {
            id = it->second;
        }
        runCommand(id, prefix);
        break;
    }
    case SnapAction::voice:
        listenForApp();
        break;
    case SnapAction::disabled:
        break;
    }
}

// --- hotkey -----------------------------------------------------------------------------------

void Controller::hotkey(int gesture, const QString& prefix) {
    const auto binding = bindings_.find(gesture);
    if (binding == bindings_.end() || binding->second.shortcut == Hotkey::none) {
        return;
    }
    if (!accessibilityGranted()) {
        show(enableAccessibility);
        return;
    }
    // Must come before sendHotkey, which compares the application in front with this target.
    rememberTarget();
    closePanel();
    setBusy(true);
    sendHotkey(binding->second, prefix);
}

// The binding and prefix are taken by value because the coroutine outlives the caller: prefix
// refers to a local of run, and the binding could be replaced during the wait. Busy is already set
// by hotkey and is cleared here at the end.
QCoro::Task<> Controller::sendHotkey(KeyBinding binding, QString prefix) {
    const QPointer<Controller> self(this);
    platform::Workspace& workspace = *services_.workspace;
    // With our own window in front (the panel), give the key events' target its focus back.
    if (const auto front = workspace.frontmostProcess(); front && isOwnProcess(*front) && target_) {
        workspace.activate(*target_);
    }
    co_await sleepFor(hotkeyDelay);
    if (!self) {
        co_return;
    }
    // Read again after the delay, since focus may have moved meanwhile; keys sent now would land
    // in whatever is in front.
    const auto front = workspace.frontmostProcess();
    if (!target_ || front != target_) {
        qCInfo(logging::actions) << "Hotkey not sent: the application in front changed";
        show(activeAppChanged);
    } else {
        const std::optional<QString> message =
            co_await binding.shortcut.send(*services_.keyboard, binding.custom, std::nullopt);
        if (!self) {
            co_return;
        }
        // send returns text only when it has something to tell; no text means the plain success
        // message.
        show(prefix + message.value_or(QStringLiteral("Sent hotkey")));
    }
    setBusy(false);
}

// --- application ------------------------------------------------------------------------------

void Controller::presentApp(int gesture, const QString& prefix) {
    const auto assignment = assignments_.find(gesture);
    if (assignment == assignments_.end()) {
        show(QStringLiteral("Choose an app first."));
        return;
    }
    // Only maximizing needs the permission; simply bringing an application forward goes ahead
    // without it.
    if (assignment->second.maximize && !accessibilityGranted()) {
        show(prefix + QStringLiteral("Enable Accessibility in the Kestrola menu for this action."));
        return;
    }
    closePanel();
    setBusy(true);
    present(assignment->second, prefix);
}

QCoro::Task<> Controller::present(Assignment assignment, QString prefix) {
    const QPointer<Controller> self(this);
    const std::optional<QString> message = co_await services_.desktop->present(assignment);
    if (!self) {
        co_return;
    }
    show(prefix + message.value_or(assignment.displayName() + QStringLiteral(" is in front")));
    setBusy(false);
}

// --- commands ---------------------------------------------------------------------------------

void Controller::runCommand(std::optional<QUuid> id, const QString& prefix) {
    // A missing id and an id whose command no longer exists both end up at end(), so one check
    // covers them and *id is valid below.
    const auto entry = id ? commands_.entries.find(*id) : commands_.entries.end();
    if (entry == commands_.entries.end()) {
        show(QStringLiteral("Choose a command first."));
        return;
    }
    const CommandLibrary::Entry& command = entry->second;
    if (!command.chord) {
        if (runningCommands_.contains(*id)) {
            show(command.name + QStringLiteral(" is already running."));
            return;
        }
        // Marked before runShell starts, since runShell removes the mark when it finishes. Until
        // then a second request for the same command is refused, while different commands can run
        // side by side.
        runningCommands_.insert(*id);
        emit runningCommandsChanged();
        show(prefix + QStringLiteral("Running ") + command.name);
        // The panel stays open and busy stays clear: other gestures may act meanwhile.
        runShell(*id, command.name, command.script);
        return;
    }
    if (!accessibilityGranted()) {
        show(enableAccessibility);
        return;
    }
    rememberTarget();
    const auto front = services_.workspace->frontmostProcess();
    // The keys go to one process, so it must be both the remembered target and in front right now,
    // and not Kestrola itself.
    if (target_ && front == target_ && !isOwnProcess(*target_)) {
        closePanel();
        sendShortcut(*command.chord, command.name, *target_, prefix);
    } else {
        show(QStringLiteral("Select the target app first."));
    }
}

// An error means the script could not be run, so it is checked before the exit status, which only
// then has a meaning: 0 reports "finished", 3 reports "exited with status 3".
QCoro::Task<> Controller::runShell(QUuid id, QString name, QString script) {
    const QPointer<Controller> self(this);
    const ShellCommand::Result result = co_await ShellCommand::run(script, services_.commandShell);
    if (!self) {
        co_return;
    }
    if (result.error) {
        qCInfo(logging::actions) << "A command could not be run";
        show(*result.error);
    } else if (result.status == 0) {
        show(name + QStringLiteral(" finished"));
    } else {
        qCInfo(logging::actions) << "A command exited with status" << result.status;
        show(name + QStringLiteral(" exited with status ") + QString::number(result.status));
    }
    runningCommands_.remove(id);
    emit runningCommandsChanged();
}

QCoro::Task<> Controller::sendShortcut(Hotkey::Chord chord, QString name, platform::ProcessId pid,
                                       QString prefix) {
    const QPointer<Controller> self(this);
    // An empty answer also differs from pid, so having no application in front counts as a change
    // and nothing is sent.
    if (services_.workspace->frontmostProcess() != pid) {
        qCInfo(logging::actions) << "Shortcut not sent: the application in front changed";
        show(activeAppChanged);
        co_return;
    }
    const std::optional<QString> message =
        co_await Hotkey(Hotkey::custom).send(*services_.keyboard, chord, pid);
    if (!self) {
        co_return;
    }
    show(prefix + message.value_or(QStringLiteral("Sent ") + name));
}

// --- assigning applications -------------------------------------------------------------------

void Controller::chooseApp(int gesture) {
    if (busy_ || !windows_) {
        return;
    }
    // Held while the chooser is open, so gestures made meanwhile cannot start another action.
    setBusy(true);
    closePanel();
    QStringList places;
    for (const QString& folder : services_.applicationFolders) {
        if (QFileInfo(folder).isDir()) {
            places.append(folder);
        }
    }
    const QString title = QStringLiteral("Choose an app for ") +
                          (gesture == 1 ? QStringLiteral("one snap")
                                        : QString::number(gesture) + QStringLiteral(" snaps"));
    // The answer comes from the event loop; if the controller is gone by then, nothing happens.
    const QPointer<Controller> self(this);
    windows_->chooseApplication(title, places, [self, gesture](std::optional<QUrl> chosen) {
        if (!self) {
            return;
        }
        // Cleared whether or not something was chosen; a dismissed chooser would otherwise block
        // every later action.
        self->setBusy(false);
        if (chosen) {
            self->applicationChosen(gesture, *chosen);
        }
        // togglePanel would close a panel that is already open, hence the check.
        if (!self->panel_ || !self->panel_->isShown()) {
            self->togglePanel();
        }
    });
}

// Picking a ready-made hotkey keeps the custom chord stored earlier for the gesture. Picking
// custom records a new one, and a recording that yields nothing leaves the binding as it was.
QCoro::Task<> Controller::selectShortcut(Hotkey hotkey, int gesture) {
    if (busy_) {
        co_return;
    }
    std::optional<Hotkey::Chord> chord;
    if (const auto it = bindings_.find(gesture); it != bindings_.end()) {
        chord = it->second.custom;
    }
    if (hotkey == Hotkey::custom) {
        if (!windows_) {
            co_return;
        }
        const QPointer<Controller> self(this);
        setBusy(true);
        closePanel();
        auto recording = windows_->recordShortcut();
        const std::optional<Hotkey::Chord> recorded = co_await std::move(recording);
        if (!self) {
            co_return;
        }
        setBusy(false);
        if (!panel_ || !panel_->isShown()) {
            togglePanel();
        }
        if (!recorded) {
            co_return;
        }
        chord = recorded;
    }
    // Looked up afresh, as bindings_ may have changed during the recording. Members of the old
    // binding that this program does not know are carried into the new one.
    const auto previous = bindings_.find(gesture);
    QJsonObject unknown =
        previous != bindings_.end() ? previous->second.unknownMembers : QJsonObject();
    setBinding(gesture, KeyBinding{hotkey, chord, std::move(unknown)});
}

// readApplication, when set, takes the place of the workspace lookup. With neither available the
// choice is refused, as are an empty identifier and Kestrola's own.
void Controller::applicationChosen(int gesture, const QUrl& url) {
    std::optional<Assignment> chosen;
    if (services_.readApplication) {
        chosen = services_.readApplication(url);
    } else if (services_.workspace) {
        if (const auto id = services_.workspace->identifierAt(url)) {
            chosen = Assignment{url, *id, false, QString()};
        }
    }
    if (!chosen || chosen->bundleID.isEmpty() || chosen->bundleID == services_.ownApplicationID) {
        qCInfo(logging::actions) << "The chosen file is not an application that can be assigned";
        setStatus(unusableApplication);
        return;
    }
    const auto previous = assignments_.find(gesture);
    // Choosing another application keeps the gesture's maximize setting; a gesture without an
    // earlier assignment starts with it off.
    chosen->maximize = previous != assignments_.end() && previous->second.maximize;
    setAssignment(gesture, *chosen);
    assign(SnapAction::app, gesture);
    setStatus(QStringLiteral("Assigned ") + chosen->displayName());
}

// The new action takes effect in memory and is announced before it is saved, so it applies for
// this session whatever the save returns.
void Controller::assign(SnapAction action, int gesture) {
    actions_.insert_or_assign(gesture, action);
    emit actionsChanged();
    reportUnsaved(action.save(gesture, *services_.store));
}

} // namespace kestrola
