#include "app/Controller.h"

#include "detection/NegativeBank.h"
#include "detection/SnapClassifier.h"
#include "detection/SnapLearning.h"
#include "detection/SnapProfileStore.h"
#include "logging/Logging.h"
#include "platform/PreferencesStore.h"
#include "settings/LoadNotes.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kestrola {

namespace {

constexpr const char* thresholdKey = "threshold";
constexpr double lowestThreshold = 0.05; // the panel's slider range
constexpr double highestThreshold = 0.95;

// Linux has no per-application microphone permission outside sandboxes; where a portal or the
// sound server refuses capture, the user fixes it in the desktop's privacy settings.
const QString microphoneRefused =
    QStringLiteral("Allow Kestrola in Settings → Privacy → Microphone.");

// Runs `job` on the main thread later. Safe from any thread: only the application object, which
// outlives every listener, is touched here; the job itself checks what it needs still exists.
template <typename Job> void onMainThread(Job job) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
}

} // namespace

Controller::Controller(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services)) {
    hasAccessibility_ = services_.accessibility && services_.accessibility();
    PreferencesStore& store = *services_.store;
    LoadNotes notes;
    if (const QString note = store.readNote(); !note.isEmpty()) {
        notes.changed.push_back(note);
    }
    // Anything but a number (a text, a Boolean) is ignored and replaced at the next change. A
    // number outside the panel's range is brought into it: at 0 digital silence would pass, and
    // above 1 nothing ever would. Either way the file is kept before that change.
    const auto stored = store.object(QString::fromLatin1(thresholdKey));
    if (stored) {
        const double* number = std::get_if<double>(&*stored);
        if (number && !std::isnan(*number)) {
            threshold_ = std::clamp(*number, lowestThreshold, highestThreshold);
        }
        if (!number || threshold_ != *number) {
            LoadNotes::dropValue(&notes, QStringLiteral("threshold"));
        }
    }
    // A name of the user's choice; anything else is left for the default and replaced at the
    // next choice.
    if (const auto chosen = store.object(QString::fromLatin1(microphoneKey))) {
        if (const QString* name = std::get_if<QString>(&*chosen)) {
            microphone_ = *name;
        } else {
            LoadNotes::dropValue(&notes, QStringLiteral("microphone"));
        }
    }
    assignments_ = Assignment::load(store, &notes);
    actions_ = SnapAction::load(store, &notes);
    bindings_ = KeyBinding::load(store, &notes);
    // Last: it may save at once, and by now it knows what every other table left out.
    commands_ = CommandLibrary::load(store, &notes);
    startupMessage_ = startupMessage(store, notes);
    // Said at start; the next change need not say it again.
    unsavedReported_ = notes.unsaved.has_value();

    profilePath_ =
        services_.profilePath.isEmpty() ? profileStore::defaultPath() : services_.profilePath;
    profileStore::Loaded loaded = profileStore::load(profilePath_);
    profile_ = std::move(loaded.profile);
    profileNote_ = loaded.message.value_or(QString());

    if (services_.audioSources) {
        microphoneRefresh_ = new QTimer(this);
        microphoneRefresh_->setSingleShot(true);
        microphoneRefresh_->setInterval(std::chrono::milliseconds(50));
        connect(microphoneRefresh_, &QTimer::timeout, this, &Controller::refreshMicrophones);
        const QPointer<Controller> self(this);
        services_.audioSources->watch([self] {
            onMainThread([self] {
                if (self) {
                    self->microphoneRefresh_->start();
                }
            });
        });
        refreshMicrophones();
    }
    // The recogniser kept ready follows the applications and the user's phrases.
    auto refreshVoice = [this] {
        if (readyVoice_) {
            setVoicePhrases(*readyVoice_);
        }
    };
    connect(this, &Controller::appsChanged, this, refreshVoice);
    connect(this, &Controller::commandsChanged, this, refreshVoice);
}

// Says what of the stored settings could not be used and where the user finds it now.
QString Controller::startupMessage(PreferencesStore& store, const LoadNotes& notes) {
    const std::optional<QString> problem = store.loadProblem();
    if (!problem && !notes.anyChange() && !notes.unsaved) {
        return {};
    }
    QStringList lines;
    PreferencesStore::KeptCopy kept;
    if (problem || notes.anyChange()) {
        kept = store.keepCopy();
        QString line;
        if (problem) {
            line = *problem;
            if (!line.endsWith(u'.')) {
                line += u'.';
            }
            line += QStringLiteral(" Settings start from their defaults");
        } else {
            QStringList what;
            if (!notes.dropped.empty()) {
                what << notes.droppedText(store.name());
            }
            what << QStringList(notes.changed.begin(), notes.changed.end());
            line = what.join(QStringLiteral("; "));
        }
        if (kept.problem) {
            line += QStringLiteral(". ") + *kept.problem;
        } else if (!kept.place.isEmpty()) {
            line += QStringLiteral("; the file is kept as %1.").arg(kept.place);
        } else {
            line += u'.';
        }
        lines << line;
    }
    // A save refused for want of a copy has been said already.
    if (notes.unsaved && notes.unsaved != kept.problem) {
        lines << *notes.unsaved;
    }
    return lines.join(u'\n');
}

Controller::~Controller() {
    if (services_.audioSources) {
        services_.audioSources->watch(nullptr);
    }
    if (listener_) {
        listener_->stop();
    }
    if (voiceTask_) {
        voiceTask_->cancel();
    }
    if (voicePreparing_) {
        voicePreparing_->cancel();
    }
}

void Controller::applicationDidFinishLaunching() {
    if (services_.trayIcon) {
        const QPointer<Controller> self(this);
        statusItem_ = services_.trayIcon([self] {
            if (self) {
                self->togglePanel();
            }
        });
    }
    updateIcon();
    if (statusItem_) {
        statusItem_->show();
    }
    const bool trayless = panel_ && !trayAvailable();
    QStringList notes;
    if (!startupMessage_.isEmpty()) {
        notes << startupMessage_;
    }
    if (!profileNote_.isEmpty()) {
        notes << profileNote_;
    }
    if (trayless) {
        notes << noTrayText();
    }
    if (!notes.isEmpty()) {
        show(notes.join(u'\n'));
    }
    // Without a tray the panel window is the only way in, so it opens even without
    // accessibility; its "Set up Accessibility" leads on from there.
    if (panel_ && (trayless || hasAccessibility_)) {
        openPanelOnceIconPlaced();
    } else if (!hasAccessibility_ && windows_) {
        windows_->showSetup();
    }
}

QString Controller::noTrayText() {
    return QStringLiteral("This desktop has no system tray, so Kestrola opens as a window. "
                          "Start Kestrola again to bring it back.");
}

void Controller::setPanel(std::unique_ptr<PanelHost> panel) {
    panel_ = std::move(panel);
}

// --- published state --------------------------------------------------------------------------

void Controller::setListening(bool listening) {
    if (listening_ != listening) {
        listening_ = listening;
        emit listeningChanged();
    }
}

void Controller::setRequesting(bool requesting) {
    if (requesting_ != requesting) {
        requesting_ = requesting;
        emit requestingChanged();
    }
}

void Controller::setScore(double score) {
    if (score_ != score) {
        score_ = score;
        emit scoreChanged();
    }
}

void Controller::setLastDetection(const QString& text) {
    if (lastDetection_ != text) {
        lastDetection_ = text;
        emit lastDetectionChanged();
    }
}

void Controller::setInputLevel(double dbfs) {
    if (inputLevel_ != dbfs) {
        inputLevel_ = dbfs;
        emit inputLevelChanged();
    }
}

void Controller::setStatus(const QString& status) {
    if (status_ != status) {
        status_ = status;
        emit statusChanged();
    }
}

void Controller::setBusy(bool busy) {
    busy_ = busy;
}

bool Controller::accessibilityGranted() const {
    return services_.accessibility && services_.accessibility();
}

void Controller::refreshAccessibility() {
    const bool now = accessibilityGranted();
    if (now != hasAccessibility_) {
        hasAccessibility_ = now;
        emit hasAccessibilityChanged();
    }
}

// --- settings written through -----------------------------------------------------------------

// A setting the store could not make durable stays in effect for this run; the user is told, so
// the loss at the next start is no surprise. A folder that cannot be written fails every change
// the same way: it is said once, and again only after a save has worked in between.
void Controller::reportUnsaved(const std::optional<QString>& problem) {
    if (!problem) {
        unsavedReported_ = false;
        return;
    }
    if (!unsavedReported_) {
        unsavedReported_ = true;
        show(*problem);
    }
}

void Controller::setThreshold(double threshold) {
    threshold_ = threshold;
    emit thresholdChanged();
    reportUnsaved(
        services_.store->setObject(QString::fromLatin1(thresholdKey), PreferenceValue(threshold)));
    if (listener_) {
        listener_->setThreshold(threshold);
    }
}

void Controller::setAssignments(std::map<int, Assignment> assignments) {
    assignments_ = std::move(assignments);
    emit assignmentsChanged();
    reportUnsaved(Assignment::save(assignments_, *services_.store));
}

void Controller::setBindings(std::map<int, KeyBinding> bindings) {
    bindings_ = std::move(bindings);
    emit bindingsChanged();
    reportUnsaved(KeyBinding::save(bindings_, *services_.store));
}

void Controller::setCommands(CommandLibrary commands) {
    commands_ = std::move(commands);
    emit commandsChanged();
    reportUnsaved(commands_.save(*services_.store));
}

void Controller::setAssignment(int gesture, Assignment assignment) {
    assignments_.insert_or_assign(gesture, std::move(assignment));
    emit assignmentsChanged();
    reportUnsaved(Assignment::save(assignments_, *services_.store));
}

void Controller::setBinding(int gesture, KeyBinding binding) {
    bindings_.insert_or_assign(gesture, std::move(binding));
    emit bindingsChanged();
    reportUnsaved(KeyBinding::save(bindings_, *services_.store));
}

void Controller::selectCommand(int gesture, QUuid id) {
    commands_.selected.insert_or_assign(gesture, id);
    emit commandsChanged();
    reportUnsaved(commands_.save(*services_.store));
}

// --- the microphone ----------------------------------------------------------------------------

QString Controller::fallbackText(const QString& label) {
    return tr("%1 is not connected; Kestrola listens to the default microphone.").arg(label);
}

QString Controller::microphoneLabel(const QString& name) const {
    const auto seen = seenMicrophones_.find(name);
    return seen != seenMicrophones_.end() ? seen->second : name;
}

void Controller::setMicrophone(const QString& name) {
    if (name == microphone_) {
        return;
    }
    microphone_ = name;
    emit microphoneChanged();
    reportUnsaved(
        services_.store->setObject(QString::fromLatin1(microphoneKey), PreferenceValue(name)));
    // Heard with the new one at once; a wait for the sound server takes it up at the next try.
    onFallback_ = false;
    if (listener_) {
        stopListener();
        startListener();
    }
}

void Controller::refreshMicrophones() {
    if (!services_.audioSources) {
        return;
    }
    std::vector<AudioSource> now = services_.audioSources->list();
    for (const AudioSource& source : now) {
        seenMicrophones_.insert_or_assign(source.name, source.description);
    }
    auto chosenIn = [this](const std::vector<AudioSource>& sources) {
        return std::any_of(sources.begin(), sources.end(), [this](const AudioSource& source) {
            return source.name == microphone_;
        });
    };
    // Only a return: one listed all along that does not start is not tried at every change.
    const bool chosenBack = onFallback_ && !chosenIn(microphones_) && chosenIn(now);
    if (now != microphones_) {
        microphones_ = std::move(now);
        emit microphonesChanged();
    }
    // The chosen microphone is back while the default one stands in for it.
    if (chosenBack && listener_) {
        qCInfo(logging::audio) << "The chosen microphone is back:" << microphone_;
        stopListener();
        startListener();
    }
}

// --- the user's snap profile -------------------------------------------------------------------

Listener::ClassifierFactory Controller::classifierFactory() const {
    if (!profile_) {
        return services_.classifier;
    }
    return [make = services_.profiledClassifier,
            profile = profile_](const AudioFormat& format) -> std::unique_ptr<SoundClassifier> {
        if (make) {
            return make(format, profile);
        }
        return std::make_unique<SnapClassifier>(format, profile);
    };
}

void Controller::setProfile(std::shared_ptr<const SnapProfile> profile) {
    profile_ = std::move(profile);
    emit profileChanged();
    // The running listener keeps the classifier it was made with: a new one hears with this.
    if (listener_) {
        pause(QStringLiteral("Listening paused"));
        startListener();
    }
}

std::optional<QString> Controller::adoptProfile(SnapProfile profile) {
    if (std::optional<QString> problem = profileStore::save(profilePath_, profile)) {
        return problem;
    }
    profileNote_.clear();
    setProfile(std::make_shared<const SnapProfile>(std::move(profile)));
    return std::nullopt;
}

bool Controller::hasTaughtProfile() const {
    return profile_ && !profile_->general;
}

void Controller::hear(const Listener::Report& report) {
    const auto now = std::chrono::steady_clock::now();
    for (const SoundClassifier::Transient& t : report.transients) {
        if (!t.hasFeatures) {
            continue;
        }
        const auto ago = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(std::max(0.0, report.end - t.peak)));
        heard_.push_back(Heard{now - ago, t.peak, t.score, false, report.sampleRate, t.features});
    }
    while (!heard_.empty() &&
           (heard_.size() > heardCapacity || now - heard_.front().at > missedReach)) {
        heard_.pop_front();
    }
    // The trial of a profile being taught runs no action: nothing to learn from.
    if (!report.count || trial_) {
        return;
    }
    Gesture g;
    g.time = QDateTime::currentDateTime();
    g.count = *report.count;
    g.outcome = gestureLabel(g.count);
    g.sampleRate = report.sampleRate;
    for (const SoundClassifier::Transient& t : report.gesture) {
        if (t.hasFeatures) {
            g.transients.push_back(t.features);
        }
        for (Heard& h : heard_) {
            if (h.peak == t.peak) {
                h.counted = true;
            }
        }
    }
    gestures_.push_front(std::move(g));
    while (gestures_.size() > keptGestures) {
        gestures_.pop_back();
    }
    emit gesturesChanged();
}

void Controller::learn(std::function<SnapProfile(const SnapProfile*)> step, QString done) {
    learning_ = true;
    emit learningChanged();
    const QPointer<Controller> self(this);
    // Fitting again takes a moment: off the main thread, so the panel keeps drawing.
    auto* worker =
        QThread::create([self, step = std::move(step), done = std::move(done), profile = profile_] {
            SnapProfile learned = step(profile.get());
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, done, learned = std::move(learned)]() mutable {
                    if (!self) {
                        return;
                    }
                    self->learning_ = false;
                    emit self->learningChanged();
                    const std::optional<QString> problem = self->adoptProfile(std::move(learned));
                    self->show(problem ? *problem : done);
                },
                Qt::QueuedConnection);
        });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

namespace {

NegativeBank loadBank() {
    QString why;
    if (std::optional<NegativeBank> bank = NegativeBank::loadInstalled(&why)) {
        return std::move(*bank);
    }
    qCWarning(logging::detect).noquote() << "No negative bank to fit against:" << why;
    return {};
}

} // namespace

void Controller::markNotSnap(std::size_t index) {
    if (learning_ || index >= gestures_.size() || gestures_[index].transients.empty()) {
        return;
    }
    Gesture& g = gestures_[index];
    std::vector<ProfileFeatures> transients = std::move(g.transients);
    g.transients.clear();
    g.outcome += QStringLiteral(" · Marked: not a snap");
    emit gesturesChanged();
    learn(
        [transients = std::move(transients), rate = g.sampleRate](const SnapProfile* profile) {
            return teaching::markNotSnap(profile, transients, rate, loadBank());
        },
        QStringLiteral("Learned: that sound is not a snap"));
}

bool Controller::markMissedSnap() {
    const auto now = std::chrono::steady_clock::now();
    const Heard* best = nullptr;
    for (const Heard& h : heard_) {
        if (!h.counted && h.score < threshold_ && now - h.at <= missedReach &&
            (!best || h.score > best->score)) {
            best = &h;
        }
    }
    if (learning_ || !best) {
        return false;
    }
    const Heard missed = *best;
    std::erase_if(heard_, [&](const Heard& h) { return h.peak == missed.peak; });
    learn(
        [missed](const SnapProfile* profile) {
            return teaching::markMissedSnap(profile, missed.features, missed.sampleRate,
                                            loadBank());
        },
        QStringLiteral("Learned: that was your snap"));
    return true;
}

std::optional<QString> Controller::forgetProfile() {
    QFile file(profilePath_);
    if (file.exists() && !file.remove()) {
        return QStringLiteral("Could not delete %1: %2").arg(profilePath_, file.errorString());
    }
    if (profile_) {
        setProfile(nullptr);
    }
    return std::nullopt;
}

void Controller::setApps(std::vector<Assignment> apps) {
    apps_ = std::move(apps);
    emit appsChanged();
    voiceGroups_ = VoiceCommand::catalog(apps_);
    emit voiceGroupsChanged();
}

// --- listening --------------------------------------------------------------------------------

QCoro::Task<> Controller::toggleListening() {
    if (listening_) {
        pause(QStringLiteral("Listening paused"));
        co_return;
    }
    QPointer<Controller> self(this);
    setRequesting(true);
    bool granted = true;
    if (services_.requestMicrophone) {
        granted = co_await services_.requestMicrophone();
        if (!self) {
            co_return;
        }
    }
    if (granted) {
        startListener();
    } else {
        setStatus(microphoneRefused);
    }
    setRequesting(false);
}

void Controller::pause(const QString& reason) {
    // Whoever pauses (the user, a classifier failure) has the last word: no pending retry at a
    // lost sound server may switch listening back on.
    if (retryTask_) {
        retryTask_->cancel();
        retryTask_.reset();
    }
    serverRetry_.reset();
    stopListener();
    setListening(false);
    setScore(0);
    setInputLevel(Listener::levelFloor);
    setStatus(reason);
    updateIcon();
}

void Controller::stopListener() {
    if (voiceTask_) {
        voiceTask_->cancel();
        voiceTask_.reset();
        // The hidden overlay stays the current one until the next show().
        if (overlay_ && overlay_->visible) {
            overlay_->visible = false;
            emit overlayChanged();
        }
        setBusy(false);
    }
    if (listener_) {
        listener_->stop();
        listener_.reset();
    }
    // The model is held only while listening.
    if (voicePreparing_) {
        voicePreparing_->cancel();
        voicePreparing_.reset();
    }
    readyVoice_.reset();
}

std::shared_ptr<Listener> Controller::makeListener(const QString& source) {
    std::shared_ptr<Listener> listener =
        Listener::create(services_.audioInput(source), classifierFactory());
    listener->setThreshold(threshold_);

    // The callbacks run on the listener's threads. Each moves to the main thread holding both
    // ends weakly, and acts only if the listener is still the current one when it gets there.
    const QPointer<Controller> self(this);
    const std::weak_ptr<Listener> weak = listener;
    auto current = [self, weak]() -> Controller* {
        const std::shared_ptr<Listener> l = weak.lock();
        return self && l && self->listener_ == l ? self.data() : nullptr;
    };
    listener->report = [current](const Listener::Report& report) {
        onMainThread([current, report] {
            if (Controller* c = current()) {
                const std::optional<int> count = report.count;
                c->setScore(report.score);
                c->hear(report);
                if (count && c->trial_) {
                    c->trial_(*count);
                } else if (count) {
                    c->run(*count);
                }
            }
        });
    };
    listener->inputChanged = [current, weak](AudioInput::Cause cause) {
        onMainThread([current, weak, cause] {
            if (Controller* c = current()) {
                if (cause == AudioInput::Cause::server) {
                    c->waitForServer();
                } else {
                    c->reconnect(weak);
                }
            }
        });
    };
    listener->failure = [current](const QString& message) {
        onMainThread([current, message] {
            if (Controller* c = current()) {
                c->pause(message);
            }
        });
    };
    // A few times a second; the main thread takes each as it comes.
    listener->level = [current](double dbfs) {
        onMainThread([current, dbfs] {
            if (Controller* c = current()) {
                c->setInputLevel(dbfs);
            }
        });
    };
    return listener;
}

void Controller::startListener() {
    std::shared_ptr<Listener> listener = makeListener(microphone_);
    std::optional<ListenerError> error = listener->start();
    // The chosen microphone is gone (or unusable): the default one listens in its place.
    bool fallback = false;
    if (error && error->code == Listener::microphoneErrorCode && !microphone_.isEmpty()) {
        qCInfo(logging::audio) << "The chosen microphone" << microphone_
                               << "did not start; listening to the default one";
        listener = makeListener(QString());
        error = listener->start();
        fallback = true;
    }
    if (error) {
        if (error->code == Listener::soundServerErrorCode) {
            waitForServer();
            return;
        }
        setStatus(error->localizedDescription);
        // A server that has just come back may not have set up its sources yet; and if it
        // never does, the user can still choose one and have it taken up at the next try.
        if (serverRetry_.waiting()) {
            scheduleServerRetry();
        }
        return;
    }
    retryTask_.reset();
    serverRetry_.reset();
    listener_ = std::move(listener);
    const bool fellBack = fallback && !onFallback_; // said once, until the choice is back
    onFallback_ = fallback;
    setListening(true);
    if (fellBack) {
        show(fallbackText(microphoneLabel(microphone_)));
    } else {
        setStatus(QStringLiteral("Listening for snaps"));
    }
    updateIcon();
    prepareVoice();
}

QCoro::Task<> Controller::reconnect(std::weak_ptr<Listener> changed) {
    const QPointer<Controller> self(this);
    setStatus(QStringLiteral("Reconnecting microphone…"));
    co_await sleepFor(services_.reconnectWait);
    // A later notice, a pause or a restart during the wait leaves nothing for this one to do.
    const std::shared_ptr<Listener> listener = changed.lock();
    if (!self || !listener || self->listener_ != listener || !self->listening_) {
        co_return;
    }
    self->pause(QStringLiteral("Reconnecting microphone…"));
    qCInfo(logging::audio) << "Reconnecting to the default microphone";
    self->startListener();
}

void Controller::waitForServer() {
    stopListener();
    setScore(0);
    setInputLevel(Listener::levelFloor);
    setListening(true);
    updateIcon();
    if (serverRetry_.loss()) {
        show(ServerRetry::waitingText()); // once per loss, however many tries it takes
    } else {
        setStatus(ServerRetry::waitingText());
    }
    scheduleServerRetry();
}

void Controller::scheduleServerRetry() {
    if (retryTask_) {
        retryTask_->cancel(); // at most one try is ever pending
    }
    retryTask_ = TaskHandle();
    const std::chrono::milliseconds delay = serverRetry_.nextDelay();
    qCInfo(logging::audio) << "Sound server retry" << serverRetry_.tries() << "in" << delay.count()
                           << "ms";
    retryServer(*retryTask_, delay);
}

QCoro::Task<> Controller::retryServer(TaskHandle retry, std::chrono::milliseconds delay) {
    const QPointer<Controller> self(this);
    // A copy in this frame: the controller may be gone when the wait ends.
    const auto wait = services_.serverRetryWait;
    if (wait) {
        co_await wait(delay, retry.token());
    } else {
        co_await sleepFor(delay, retry.token());
    }
    if (!self || retry.isCancelled() || !self->retryTask_ || !(*self->retryTask_ == retry)) {
        co_return;
    }
    self->startListener();
}

void Controller::updateIcon() {
    if (statusItem_) {
        statusItem_->setListening(listening_);
    }
}

bool Controller::isOwnProcess(platform::ProcessId pid) const {
    return pid == static_cast<platform::ProcessId>(QCoreApplication::applicationPid());
}

void Controller::rememberTarget() {
    if (!services_.workspace) {
        return;
    }
    if (const auto front = services_.workspace->frontmostProcess();
        front && !isOwnProcess(*front)) {
        target_ = front;
    }
}

// --- overlay ----------------------------------------------------------------------------------

void Controller::show(const QString& text) {
    // The newest gesture's line in the panel says what came of it.
    if (!gestures_.empty() &&
        text.startsWith(gestureLabel(gestures_.front().count) + QStringLiteral(" · ")) &&
        !gestures_.front().outcome.contains(QStringLiteral("Marked:"))) {
        gestures_.front().outcome = text;
        emit gesturesChanged();
    }
    const bool voice = voiceTask_.has_value();
    const QString shown =
        voice ? text + QStringLiteral("\nVoice active · Snap or say Cancel to stop") : text;
    setStatus(shown);
    // Its own hiding step may still come; it finds another overlay current and leaves it.
    const std::uint64_t serial = ++overlaySerial_;
    overlay_ = OverlayState{shown, true, serial};
    emit overlayChanged();
    if (voice) {
        return;
    }
    const QPointer<Controller> self(this);
    QTimer::singleShot(services_.overlayTime, Qt::PreciseTimer, this, [self, serial] {
        if (self && self->overlay_ && self->overlay_->serial == serial) {
            self->overlay_.reset();
            emit self->overlayChanged();
        }
    });
}

// --- panel ------------------------------------------------------------------------------------

namespace {

// A tray icon no tray has taken yet: a window of the icon's size at the screen's origin.
bool iconUnplaced(const QRect& geometry) {
    return !geometry.isEmpty() && geometry.topLeft() == QPoint(0, 0);
}

} // namespace

void Controller::openPanelOnceIconPlaced() {
    const int toggles = panelToggles_;
    const auto deadline = std::chrono::steady_clock::now() + services_.iconWait;
    // The poll is the controller's child, so a program that quits during the wait leaves nothing
    // behind.
    auto* poll = new QTimer(this);
    poll->setInterval(iconPlacementPoll);
    // True once the wait is over: the icon has its place, the time is up, or there is no tray
    // (where the desktop has none the panel opens as a window, at once).
    auto settled = [this, poll, toggles, deadline] {
        if (trayAvailable() && statusItem_ && iconUnplaced(statusItem_->geometry()) &&
            std::chrono::steady_clock::now() < deadline) {
            return false;
        }
        poll->stop();
        poll->deleteLater();
        if (panelToggles_ == toggles) { // else the user has opened (or closed) the panel meanwhile
            togglePanel();
        }
        return true;
    };
    if (settled()) {
        return;
    }
    connect(poll, &QTimer::timeout, this, settled);
    poll->start();
}

void Controller::togglePanel() {
    ++panelToggles_;
    refreshAccessibility();
    if (!panel_) {
        return;
    }
    if (panel_->isShown()) {
        panel_->close();
        return;
    }
    if (windows_ && windows_->editorOpen()) {
        windows_->frontEditor();
        return;
    }
    refreshApps();
    // Also reaches a sound server again that was away when the watch began.
    refreshMicrophones();
    rememberTarget();
    // Asked each time: a tray that starts later takes the icon, and the panel hangs from it.
    if (!trayAvailable()) {
        panel_->openAsWindow();
        return;
    }
    panel_->open(statusItem_ ? statusItem_->geometry() : QRect());
}

bool Controller::trayAvailable() const {
    return services_.trayAvailable && services_.trayAvailable();
}

void Controller::showPanel() {
    if (!panel_ || !panel_->isShown()) {
        togglePanel();
    } else if (!trayAvailable()) {
        panel_->openAsWindow();
    }
}

void Controller::closePanel() {
    if (panel_ && panel_->isShown()) {
        panel_->close();
    }
}

void Controller::refreshApps() {
    if (!services_.installedApps) {
        return;
    }
    // Reading every desktop entry touches the disk: do it off the main thread, publish here.
    const QPointer<Controller> self(this);
    auto* worker = QThread::create([self, load = services_.installedApps] {
        std::vector<Assignment> apps = load();
        onMainThread([self, apps = std::move(apps)]() mutable {
            if (self) {
                self->setApps(std::move(apps));
            }
        });
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
}

} // namespace kestrola
