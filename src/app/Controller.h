#pragma once

#include "actions/ShellCommand.h"
#include "app/PanelHost.h"
#include "app/TrayIcon.h"
#include "app/WindowHost.h"
#include "detection/Listener.h"
#include "detection/ServerRetry.h"
#include "detection/SnapFeatures.h"
#include "keys/Hotkey.h"
#include "platform/AppIdentity.h"
#include "platform/AudioInput.h"
#include "platform/AudioSources.h"
#include "platform/Workspace.h"
#include "settings/Assignment.h"
#include "settings/CommandLibrary.h"
#include "settings/KeyBinding.h"
#include "settings/SnapAction.h"
#include "tasks/MainThreadTask.h"
#include "voice/VoiceCommand.h"
#include "voice/VoiceRecognizer.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kestrola {

class Desktop;
class SnapProfile;
class PreferencesStore;
struct LoadNotes;

namespace platform {
class Keyboard;
}

// The one owner of the application's state, on the main thread. The panel and the windows show
// what it publishes (every published field has a change signal) and call its operations; the
// listener's reports come to it, and it dispatches finished gestures to their actions
// (Dispatch.cpp). Settings are loaded once at construction and written through by the setters.
// It draws nothing: the panel, the other windows and the tray icon are the user interface's,
// reached through PanelHost, WindowHost and TrayIcon, and the overlay is published as state.
class Controller : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasAccessibility READ hasAccessibility NOTIFY hasAccessibilityChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)
    Q_PROPERTY(bool requesting READ requesting NOTIFY requestingChanged)
    Q_PROPERTY(QString lastDetection READ lastDetection NOTIFY lastDetectionChanged)
    Q_PROPERTY(double score READ score NOTIFY scoreChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(double threshold READ threshold WRITE setThreshold NOTIFY thresholdChanged)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY profileChanged)
    Q_PROPERTY(QString microphone READ microphone WRITE setMicrophone NOTIFY microphoneChanged)
    Q_PROPERTY(double inputLevel READ inputLevel NOTIFY inputLevelChanged)

public:
    // The desktop services the controller works through; fakes in tests, the real ones in the
    // application. The pointers must outlive the controller.
    struct Services {
        PreferencesStore* store = nullptr;
        // A fresh handle on a microphone for each listening run: the source of that name, or the
        // default one for an empty name.
        std::function<std::shared_ptr<AudioInput>(const QString& source)> audioInput;
        // The microphones to choose from, watched for coming and going; unset means the
        // default one alone. Must outlive the controller.
        AudioSources* audioSources = nullptr;
        // The wait before another try at a sound server that went away, ended early when the
        // token is stopped; unset means sleepFor. Tests pass one that notes the delay.
        std::function<QCoro::Task<>(std::chrono::milliseconds, std::stop_token)> serverRetryWait;
        // How long an outcome stays on screen, the pause before listening again on a microphone
        // that changed, and how long a voice session waits for a command; tests shorten them.
        std::chrono::milliseconds overlayTime = overlayDuration;
        std::chrono::milliseconds reconnectWait = reconnectDelay;
        std::chrono::milliseconds voiceIdle = VoiceRecognizer::idleLimit;
        // How long the panel's opening at launch waits for a tray to take the icon (an icon not
        // taken yet reports the screen's origin); tests shorten it.
        std::chrono::milliseconds iconWait = iconPlacementLimit;
        Listener::ClassifierFactory classifier;
        // The classifier for a listener when the user has taught Kestrola their snap, given that
        // profile; unset means Kestrola's own SnapClassifier with it. Without a profile listeners
        // get `classifier`.
        std::function<std::unique_ptr<SoundClassifier>(const AudioFormat&,
                                                       std::shared_ptr<const SnapProfile>)>
            profiledClassifier;
        // Where the user's snap profile lives; empty means the standard place in the user's data
        // folder.
        QString profilePath;
        platform::Keyboard* keyboard = nullptr;
        platform::Workspace* workspace = nullptr;
        Desktop* desktop = nullptr;
        // Whether this session lets us synthesise input and control other windows.
        std::function<bool()> accessibility;
        // Whether the desktop offers a system tray now; unset means it does not.
        std::function<bool()> trayAvailable;
        // Makes the tray icon at launch, given what a click on it does; unset means none.
        std::function<std::unique_ptr<TrayIcon>(std::function<void()> clicked)> trayIcon;
        // Asks for capture access where the desktop controls it; unset means always allowed.
        std::function<QCoro::Task<bool>()> requestMicrophone;
        // Reads the application entry the user chose: its identifier and name, or nothing when it
        // is no application entry.
        std::function<std::optional<Assignment>(const QUrl&)> readApplication;
        // The installed applications, in catalogue order; may run on any thread.
        std::function<std::vector<Assignment>()> installedApps;
        // This program's own application identifier (never a target).
        QString ownApplicationID = ownDesktopFileId();
        // Folders the application chooser offers, most important first.
        QStringList applicationFolders;
        // The on-device speech recogniser voice mode listens with; unset means none installed.
        std::shared_ptr<const SpeechEngine> speech;
        // The shell the user's commands run with (ShellCommand::shellFor of the login shell).
        QString commandShell = ShellCommand::fallbackShell;
    };

    static constexpr double defaultThreshold = 0.35;

    explicit Controller(Services services, QObject* parent = nullptr);
    ~Controller() override;

    // Makes the tray icon and shows the first window, once, when the event loop is about to run.
    // Where the desktop has no system tray the panel opens as a window, so the program can still
    // be used, and the status line says why.
    void applicationDidFinishLaunching();

    // The panel that hangs from the tray icon. Until one is set, a click on the icon opens nothing.
    void setPanel(std::unique_ptr<PanelHost> panel);
    PanelHost* panel() const { return panel_.get(); }
    // The other windows (set by the user interface, which keeps them). Until they are set, no
    // window holds gestures back, launching opens no set-up window and chooseApp and
    // selectShortcut's recording open nothing. The host must outlive the controller or be unset.
    void setWindows(WindowHost* windows) { windows_ = windows; }

    // Published state.
    bool hasAccessibility() const { return hasAccessibility_; }
    bool listening() const { return listening_; }
    bool requesting() const { return requesting_; }
    QString lastDetection() const { return lastDetection_; }
    double score() const { return score_; }
    QString status() const { return status_; }
    // What starting found in the stored settings that the user must hear of (shown once
    // launching has finished); empty when everything read as it was written.
    QString startupNote() const { return startupMessage_; }
    double threshold() const { return threshold_; }
    const std::map<int, Assignment>& assignments() const { return assignments_; }
    const std::map<int, SnapAction>& actions() const { return actions_; }
    const std::map<int, KeyBinding>& bindings() const { return bindings_; }
    const std::vector<Assignment>& apps() const { return apps_; }
    const std::vector<VoiceCommand::Group>& voiceGroups() const { return voiceGroups_; }
    const CommandLibrary& commands() const { return commands_; }
    const QSet<QUuid>& runningCommands() const { return runningCommands_; }
    // The shell the user's commands run with.
    const QString& commandShell() const { return services_.commandShell; }
    bool busy() const { return busy_; }
    // Listening is on but the sound server is gone: tries again now and then until it is back.
    bool waitingForServer() const { return serverRetry_.waiting(); }

    // The user's own snap profile, loaded at construction; null while the general model listens.
    bool hasProfile() const { return profile_ != nullptr; }
    // Stores a newly taught profile and listens with it from now on (a running listener is
    // restarted). Empty on success, else why it could not be saved (nothing changes then).
    std::optional<QString> adoptProfile(SnapProfile profile);
    // Deletes the profile file and goes back to the general model. Empty on success.
    std::optional<QString> forgetProfile();
    // A new handle on the microphone listening uses, for a window that records on its own.
    std::shared_ptr<AudioInput> newMicrophone() const {
        return services_.audioInput(onFallback_ ? QString() : microphone_);
    }

    // The microphone choice. The sources the server offers now (monitors left out), and the
    // chosen one's name: empty for the default, kept in the settings. A chosen source that is
    // gone, at start or while listening, has the default one listen in its place (said once),
    // until it is back.
    const std::vector<AudioSource>& microphones() const { return microphones_; }
    QString microphone() const { return microphone_; }
    void setMicrophone(const QString& name);
    // The chosen source is not there: the default one listens instead.
    bool microphoneFallback() const { return onFallback_; }
    // How people know the source `name`: its description when it was ever listed, else the name.
    QString microphoneLabel(const QString& name) const;
    // Reads the server's sources again (the watch does it when they change).
    void refreshMicrophones();
    static QString defaultMicrophoneText() { return tr("Default"); }
    static QString fallbackText(const QString& label);
    static constexpr const char* microphoneKey = "microphone";

    // How loud the microphone is, in dB below full scale (Listener::levelFloor while not
    // listening), a few times a second.
    double inputLevel() const { return inputLevel_; }
    // While set, finished gestures go to `heard` instead of their actions (trying a profile out);
    // an empty function restores dispatch.
    void setTrial(std::function<void(int count)> heard) { trial_ = std::move(heard); }
    // A profile the user taught (not one made only from marked mistakes).
    bool hasTaughtProfile() const;

    // Learning from mistakes. The last ten gestures heard, newest first: when, how many snaps,
    // what ran (the outcome shown for it), and what the profile reads of its transients.
    struct Gesture {
        QDateTime time;
        int count = 0;
        QString outcome;
        double sampleRate = 0;
        std::vector<ProfileFeatures> transients;
    };
    static constexpr std::size_t keptGestures = 10;
    static constexpr std::chrono::seconds missedReach{10};
    const std::deque<Gesture>& recentGestures() const { return gestures_; }
    // "Not a snap" on recentGestures()[index]: its transients become the user's negatives, the
    // profile (made if there is none) is fitted again off the main thread, saved and used.
    void markNotSnap(std::size_t index);
    // "It missed my snap": the highest-scoring transient of the last ten seconds that did not
    // count becomes a snap of the profile (made if there is none). False when there is none.
    bool markMissedSnap();
    // A fit for one of them is running; the other waits for it.
    bool learning() const { return learning_; }

    // Setters that write through to the preferences store.
    void setThreshold(double threshold);
    void setAssignments(std::map<int, Assignment> assignments);
    void setBindings(std::map<int, KeyBinding> bindings);
    void setCommands(CommandLibrary commands);
    // One gesture's entry of a table, stored as the whole table is (a binding changes through
    // selectShortcut).
    void setAssignment(int gesture, Assignment assignment);
    // The command gesture `gesture` runs.
    void selectCommand(int gesture, QUuid id);
    // Not stored; recomputes voiceGroups.
    void setApps(std::vector<Assignment> apps);

    // Bookkeeping of the action flows and voice mode, read by the tests.
    std::shared_ptr<Listener> listener() const { return listener_; }
    std::optional<platform::ProcessId> target() const { return target_; }
    const std::optional<TaskHandle>& voiceTask() const { return voiceTask_; }
    void setVoiceTask(std::optional<TaskHandle> task) { voiceTask_ = std::move(task); }
    void setStatus(const QString& status);
    // Null until launching has made it.
    TrayIcon* statusItem() const { return statusItem_.get(); }

    // The status overlay as the controller keeps it; the user interface draws it (ui/Overlay)
    // and follows overlayChanged. Each show() puts up a new one, told apart by `serial`; it
    // stays current until it hides after overlayDuration (then none) or the next show(), and
    // while voice mode runs it stays up until the session ends. Pausing voice mode hides it and
    // keeps it current.
    struct OverlayState {
        QString text;
        bool visible = true;
        std::uint64_t serial = 0;
    };
    const std::optional<OverlayState>& overlay() const { return overlay_; }

    // Listening.
    QCoro::Task<> toggleListening();
    void pause(const QString& reason);
    void startListener();
    void rememberTarget();
    void refreshAccessibility();

    // Dispatch (Dispatch.cpp).
    void run(int count);
    // Asks for an application entry for `gesture` (busy meanwhile, the panel closed and opened
    // again afterwards) and assigns it; nothing while busy.
    void chooseApp(int gesture);
    // Applies a hotkey choice to gesture `gesture` and stores the bindings. A preset keeps the
    // chord recorded earlier; the custom choice records a new one first, with the panel closed
    // and gestures refused meanwhile, and a cancelled recording changes nothing. Does nothing
    // while another flow holds the controller busy.
    QCoro::Task<> selectShortcut(Hotkey hotkey, int gesture);
    void assign(SnapAction action, int gesture);
    static QString gestureLabel(int count);

    // Reports an outcome: the status line and the overlay.
    void show(const QString& text);

    // Closes the panel if it is open; else fronts the command editor if there is one, or opens
    // the panel: next to the tray icon, or as a window where the desktop has no tray.
    void togglePanel();
    // Opens the panel unless it is open already (a window-mode panel comes to the front): what a
    // second start of the program asks for.
    void showPanel();
    // Closes the panel if it is open, before an action or a window takes the screen.
    void closePanel();
    // What the status line says at start on a desktop without a system tray.
    static QString noTrayText();
    void refreshApps();
    // Starts voice mode (VoiceMode.cpp).
    void listenForApp();

    static constexpr std::chrono::milliseconds reconnectDelay{300};
    static constexpr std::chrono::milliseconds overlayDuration{4000};
    static constexpr std::chrono::milliseconds iconPlacementLimit{3000};
    static constexpr std::chrono::milliseconds iconPlacementPoll{50};
    static constexpr std::chrono::milliseconds hotkeyDelay{120};

signals:
    void hasAccessibilityChanged();
    void listeningChanged();
    void requestingChanged();
    void lastDetectionChanged();
    void scoreChanged();
    void statusChanged();
    void thresholdChanged();
    void assignmentsChanged();
    void actionsChanged();
    void bindingsChanged();
    void appsChanged();
    void voiceGroupsChanged();
    void commandsChanged();
    void runningCommandsChanged();
    void overlayChanged();
    void profileChanged();
    void gesturesChanged();
    void learningChanged();
    void microphonesChanged();
    void microphoneChanged();
    void inputLevelChanged();

private:
    // Busy is not published: the flows that hold it refuse what comes meanwhile.
    void setBusy(bool busy);
    void setBinding(int gesture, KeyBinding binding);
    // The tray icon's image and tool tip from `listening`.
    void updateIcon();
    void setListening(bool listening);
    void setRequesting(bool requesting);
    void setScore(double score);
    void setLastDetection(const QString& text);
    void setInputLevel(double dbfs);
    // A listener on `source` (empty: the default), its callbacks bound to this controller.
    std::shared_ptr<Listener> makeListener(const QString& source);
    bool isOwnProcess(platform::ProcessId pid) const;
    // Shows that settings could not be saved, once until a save succeeds again.
    void reportUnsaved(const std::optional<QString>& problem);
    static QString startupMessage(PreferencesStore& store, const LoadNotes& notes);
    // Asks the desktop now: the published flag may be older than a window manager's (re)start.
    bool accessibilityGranted() const;
    bool trayAvailable() const;
    // What the next listener classifies with: the profile's classifier when there is a profile.
    Listener::ClassifierFactory classifierFactory() const;
    void setProfile(std::shared_ptr<const SnapProfile> profile);
    // On the main thread: what a listener's report says was heard.
    void hear(const Listener::Report& report);
    // Runs `step` on the current profile off the main thread, then adopts its result.
    void learn(std::function<SnapProfile(const SnapProfile*)> step, QString done);

    QCoro::Task<> reconnect(std::weak_ptr<Listener> changed);
    // The panel's opening at launch: once the tray has taken the icon (or after
    // Services::iconWait), unless the user opened or closed it meanwhile.
    void openPanelOnceIconPlaced();
    // Drops the listener and ends voice mode, leaving the published state to the caller.
    void stopListener();
    // The sound server is gone: keeps listening switched on and schedules the next try.
    void waitForServer();
    void scheduleServerRetry();
    QCoro::Task<> retryServer(TaskHandle retry, std::chrono::milliseconds delay);

    // Flows (Dispatch.cpp).
    void runCommand(std::optional<QUuid> id, const QString& prefix);
    void hotkey(int gesture, const QString& prefix);
    void presentApp(int gesture, const QString& prefix);
    QCoro::Task<> sendHotkey(KeyBinding binding, QString prefix);
    QCoro::Task<> present(Assignment assignment, QString prefix);
    QCoro::Task<> runShell(QUuid id, QString name, QString script);
    QCoro::Task<> sendShortcut(Hotkey::Chord chord, QString name, platform::ProcessId pid,
                               QString prefix);
    void applicationChosen(int gesture, const QUrl& url);

    // Voice mode (VoiceMode.cpp).
    QCoro::Task<> voiceSession(TaskHandle task, std::shared_ptr<Listener> listener,
                               std::shared_ptr<VoiceStream> stream);
    QCoro::Task<VoiceRecognizer::Response> voicePhrase(TaskHandle task,
                                                       std::shared_ptr<Listener> listener,
                                                       VoiceRecognizer::Phrase phrase);
    // Makes the next voice session's recogniser ready, its model loaded and its grammar built
    // off the main thread, while listening runs: a session then hears its first phrase at once.
    void prepareVoice();
    QCoro::Task<> prepareVoice(TaskHandle task);
    void setVoicePhrases(VoiceRecognizer& recognizer) const;

    Services services_;
    std::unique_ptr<TrayIcon> statusItem_;
    std::unique_ptr<PanelHost> panel_;
    WindowHost* windows_ = nullptr;
    bool hasAccessibility_ = false;
    std::shared_ptr<Listener> listener_;
    std::optional<OverlayState> overlay_;
    std::uint64_t overlaySerial_ = 0; // of the last overlay shown
    std::optional<platform::ProcessId> target_;
    bool listening_ = false;
    bool requesting_ = false;
    QString lastDetection_ = QStringLiteral("No snaps detected yet");
    double score_ = 0;
    QString status_ = QStringLiteral("Ready to listen");
    double threshold_ = defaultThreshold;
    std::map<int, Assignment> assignments_;
    std::map<int, SnapAction> actions_;
    std::map<int, KeyBinding> bindings_;
    std::vector<Assignment> apps_;
    std::vector<VoiceCommand::Group> voiceGroups_;
    CommandLibrary commands_;
    QSet<QUuid> runningCommands_;
    std::optional<TaskHandle> voiceTask_;
    // The recogniser made ready for the next voice session, and the task making it.
    std::unique_ptr<VoiceRecognizer> readyVoice_;
    std::optional<TaskHandle> voicePreparing_;
    bool busy_ = false;
    // What loading the settings found wrong, shown once the application is up.
    QString startupMessage_;
    bool unsavedReported_ = false;
    // While a lost sound server is waited for: the tries so far, and the pending one (pausing
    // cancels it).
    ServerRetry serverRetry_;
    std::optional<TaskHandle> retryTask_;
    QString profilePath_;
    std::shared_ptr<const SnapProfile> profile_;
    // Why the stored profile was set aside at start; said once launching has finished.
    QString profileNote_;
    std::function<void(int)> trial_;
    // The transients of the last ten seconds (bounded), and the gestures they made.
    struct Heard {
        std::chrono::steady_clock::time_point at;
        double peak = 0; // on the listener's clock
        double score = 0;
        bool counted = false;
        double sampleRate = 0;
        ProfileFeatures features;
    };
    static constexpr std::size_t heardCapacity = 512;
    std::deque<Heard> heard_;
    std::deque<Gesture> gestures_;
    bool learning_ = false;
    QString microphone_;
    std::vector<AudioSource> microphones_;
    std::map<QString, QString> seenMicrophones_; // name to description, of every source listed
    bool onFallback_ = false;
    QTimer* microphoneRefresh_ = nullptr; // gathers a burst of news from the sound server
    double inputLevel_ = Listener::levelFloor;
    int panelToggles_ = 0; // the user's and the program's, to tell a wait at launch it is late
};

} // namespace kestrola
