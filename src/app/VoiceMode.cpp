// Voice mode: a short spoken-command session over the listener's audio.

#include "app/Controller.h"

#include "actions/Desktop.h"
#include "voice/VoiceGrammar.h"

#include <QMetaObject>
#include <QThread>

#include <qcorosignal.h>

#include <optional>

namespace kestrola {

namespace {

const QString voicePrefix = QStringLiteral("Voice · ");

// How often a voice session looks whether the recogniser being made ready is done.
constexpr std::chrono::milliseconds preparingPoll{2};

QString noMatchText(const QString& phrase) {
    return QStringLiteral("Didn’t match “") + phrase + QStringLiteral("”. See View commands.");
}

QString ambiguousText(const QString& phrase) {
    return QStringLiteral("Multiple apps match “") + phrase +
           QStringLiteral("”. Say the full app name.");
}

// Runs `work` on a thread of its own and gives its result back on the main thread. The result
// comes through a posted call, so it cannot be missed however fast the work is.
template <typename T> QCoro::Task<T> detached(std::function<T()> work, QThread::Priority priority) {
    detail::SessionWake wake;
    std::optional<T> result;
    QThread* thread = QThread::create([&wake, &result, work = std::move(work)] {
        T value = work();
        QMetaObject::invokeMethod(
            &wake,
            [&wake, &result, value = std::move(value)]() mutable {
                result = std::move(value);
                emit wake.fired();
            },
            Qt::QueuedConnection);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(priority);
    while (!result) {
        co_await qCoro(&wake, &detail::SessionWake::fired);
    }
    co_return std::move(*result);
}

// Whether an English model is installed: on Linux the condition for voice mode at all.
bool speechOffered(const std::shared_ptr<const SpeechEngine>& speech) {
    return speech && VoiceRecognizer::chooseLocale(speech->installedLocales()).has_value();
}

} // namespace

void Controller::setVoicePhrases(VoiceRecognizer& recognizer) const {
    recognizer.setPhrases(VoiceGrammar::phrases(apps_, commands_), VoiceGrammar::sayings(apps_));
}

void Controller::prepareVoice() {
    if (readyVoice_ || voicePreparing_ || !speechOffered(services_.speech)) {
        return;
    }
    const TaskHandle task;
    voicePreparing_ = task;
    prepareVoice(task);
}

QCoro::Task<> Controller::prepareVoice(TaskHandle task) {
    const QPointer<Controller> self(this);
    auto creating = VoiceRecognizer::create(services_.speech, AudioFormat{});
    auto made = co_await std::move(creating);
    if (!self || task.isCancelled()) {
        co_return;
    }
    auto* recognizer = std::get_if<std::unique_ptr<VoiceRecognizer>>(&made);
    if (recognizer && apps_.empty() && services_.installedApps) {
        auto loading =
            detached<std::vector<Assignment>>(services_.installedApps, QThread::NormalPriority);
        std::vector<Assignment> apps = co_await std::move(loading);
        if (!self || task.isCancelled()) {
            co_return;
        }
        if (apps_.empty()) {
            setApps(std::move(apps));
        }
    }
    voicePreparing_.reset();
    // A model that failed to load is tried again by the session, which tells the user why.
    if (recognizer) {
        setVoicePhrases(**recognizer); // built on the recogniser's own thread
        readyVoice_ = std::move(*recognizer);
    }
}

void Controller::listenForApp() {
    if (!speechOffered(services_.speech)) {
        show(VoiceRecognizer::Error::of(VoiceRecognizer::Failure::missingModel).description);
        return;
    }
    if (!listener_) {
        return;
    }
    closePanel();
    setBusy(true);
    rememberTarget();
    std::shared_ptr<VoiceStream> stream = listener_->beginVoice();
    const TaskHandle task;
    voiceTask_ = task;
    voiceSession(task, listener_, std::move(stream));
}

QCoro::Task<> Controller::voiceSession(TaskHandle task, std::shared_ptr<Listener> listener,
                                       std::shared_ptr<VoiceStream> stream) {
    const QPointer<Controller> self(this);
    // Touches the listener only if it is still the one this session started with: stopping or
    // replacing it went through pause, which has already ended voice mode.
    auto cleanUp = [&] {
        if (self && self->listener_ == listener) {
            listener->endVoice();
            if (self->voiceTask_ && *self->voiceTask_ == task) {
                self->voiceTask_.reset();
            }
            self->setBusy(false);
        }
    };
    if (task.isCancelled()) {
        cleanUp();
        co_return;
    }
    show(QStringLiteral("Listening… e.g. Open Calculator"));

    std::optional<VoiceRecognizer::Error> error;
    // The recogniser made ready at listening start; one of the session's own only when that
    // failed (and the failure is then told).
    // Waits for one being made: it is well on its way, and it loads the applications too.
    while (voicePreparing_ && !task.isCancelled()) {
        auto waiting = sleepFor(preparingPoll, task.token());
        co_await std::move(waiting);
        if (!self) {
            co_return;
        }
    }
    std::unique_ptr<VoiceRecognizer> recognizer = std::move(readyVoice_);
    const bool prepared = recognizer != nullptr;
    if (!recognizer) {
        // Every task is made before it is awaited: g++ 12 destroys some temporaries of an
        // expression that holds co_await twice.
        auto creating = VoiceRecognizer::create(services_.speech, AudioFormat{});
        auto made = co_await std::move(creating);
        if (!self) {
            co_return;
        }
        if (auto* failed = std::get_if<VoiceRecognizer::Error>(&made)) {
            error = *failed;
        } else {
            recognizer = std::move(std::get<std::unique_ptr<VoiceRecognizer>>(made));
        }
    }
    if (recognizer) {
        if (apps_.empty() && services_.installedApps && !task.isCancelled()) {
            auto loading =
                detached<std::vector<Assignment>>(services_.installedApps, QThread::NormalPriority);
            std::vector<Assignment> apps = co_await std::move(loading);
            if (!self) {
                co_return;
            }
            setApps(std::move(apps));
        }
        // The grammar follows the applications and the user's phrases while the session runs.
        VoiceRecognizer* target = recognizer.get();
        auto rebuild = [this, target] { setVoicePhrases(*target); };
        if (!prepared) {
            rebuild(); // a prepared one has the grammar already
        }
        const QMetaObject::Connection onApps = connect(this, &Controller::appsChanged, rebuild);
        const QMetaObject::Connection onCommands =
            connect(this, &Controller::commandsChanged, rebuild);
        VoiceRecognizer::Handler handler = [this, task, listener](VoiceRecognizer::Phrase phrase) {
            return voicePhrase(task, listener, std::move(phrase));
        };
        VoiceRecognizer::ListenOptions options;
        options.idle = services_.voiceIdle;
        auto listening = recognizer->listen(stream, std::move(handler), task.token(), options);
        error = co_await std::move(listening);
        if (!self) {
            co_return;
        }
        disconnect(onApps);
        disconnect(onCommands);
        // Kept for the next session while listening goes on, unless it failed: the next
        // session then makes its own.
        const bool healthy = !error || error->failure == VoiceRecognizer::Failure::timeout;
        if (healthy && listener_ == listener && !readyVoice_ && !voicePreparing_) {
            readyVoice_ = std::move(recognizer);
        }
    }

    if (!task.isCancelled()) {
        if (voiceTask_ && *voiceTask_ == task) {
            voiceTask_.reset(); // first, so the message no longer carries the voice suffix
        }
        if (!error) {
            show(QStringLiteral("Voice commands stopped"));
        } else if (error->failure == VoiceRecognizer::Failure::timeout) {
            show(QStringLiteral("Listening for snaps"));
        } else {
            show(error->description);
        }
    }
    cleanUp();
}

QCoro::Task<VoiceRecognizer::Response> Controller::voicePhrase(TaskHandle task,
                                                               std::shared_ptr<Listener> listener,
                                                               VoiceRecognizer::Phrase phrase) {
    using Response = VoiceRecognizer::Response;
    const QPointer<Controller> self(this);
    if (task.isCancelled() || !listener_ || listener_ != listener ||
        (windows_ && windows_->editorOpen())) {
        co_return Response::stop;
    }
    const QString& text = phrase.text;
    // A phrase the recogniser heard too poorly to trust is never acted on, whatever the
    // transcript of it says.
    if (!phrase.accepted) {
        show(noMatchText(text));
        co_return Response::unmatched;
    }
    const std::optional<QUuid> id = commands_.voiceID(text);
    const VoiceCommand command = VoiceCommand::parse(text, apps_, !id.has_value());
    switch (command.kind()) {
    case VoiceCommand::Kind::open: {
        auto opening = services_.desktop->open(*command.app());
        const QString result = co_await std::move(opening);
        if (self && !task.isCancelled()) {
            show(result);
        }
        co_return Response::matched;
    }
    case VoiceCommand::Kind::close: {
        Desktop* desktop = services_.desktop;
        const Assignment app = *command.app();
        auto closing = detached<QString>([desktop, app] { return desktop->closeWindow(app); },
                                         QThread::NormalPriority);
        const QString result = co_await std::move(closing);
        if (self && !task.isCancelled()) {
            show(result);
        }
        co_return Response::matched;
    }
    case VoiceCommand::Kind::cancel:
        co_return Response::stop;
    case VoiceCommand::Kind::unknown:
        if (id) {
            runCommand(id, voicePrefix);
            co_return Response::matched;
        }
        show(noMatchText(text));
        co_return Response::unmatched;
    case VoiceCommand::Kind::ambiguous:
        show(ambiguousText(text));
        co_return Response::unmatched;
    }
    co_return Response::unmatched;
}

} // namespace kestrola
