// `kestrola detect` and `kestrola listen`: snap detection on a recording or on the microphone,
// printed as JSON lines; `kestrola teach`: a personal snap profile from recordings.
#include "cli/Commands.h"
#include "detection/Listener.h"
#include "detection/OfflineDetection.h"
#include "detection/ServerRetry.h"
#include "detection/SnapClassifier.h"
#include "detection/SnapProfileStore.h"
#include "detection/SnapTeacher.h"
#include "platform/linux/AudioFile.h"
#include "platform/linux/PulseAudioInput.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

namespace kestrola::cli {

namespace {

struct AudioOptions {
    double threshold = Listener::defaultThreshold;
    bool scores = false;
    std::shared_ptr<const SnapProfile> profile; // null: the general model
};

// Reads --threshold and --scores; gives the exit code of a usage error, if there is one.
std::optional<int> readOptions(const Arguments& arguments, AudioOptions& options) {
    if (const std::optional<QString> value = arguments.text("--threshold")) {
        bool ok = false;
        const double t = value->toDouble(&ok);
        if (!ok || !(t >= 0.0 && t <= 1.0)) {
            return arguments.badValue("--threshold", *value);
        }
        options.threshold = t;
    }
    options.scores = arguments.isSet("--scores");
    if (arguments.isSet("--generic") && arguments.isSet("--profile"))
        return usageError(QStringLiteral("--profile and --generic cannot both be given"));
    if (arguments.isSet("--generic"))
        return std::nullopt;
    // The user's own profile when there is one; one that cannot be used is set aside once, with
    // a line to say so, and the general model hears.
    const std::optional<QString> named = arguments.text("--profile");
    const QString path = named ? *named : profileStore::defaultPath();
    profileStore::Loaded loaded = profileStore::load(path, !named);
    if (named && !loaded.profile) {
        return failure(loaded.message
                           ? QStringLiteral("%1 is not a snap profile Kestrola can use.").arg(path)
                           : QStringLiteral("There is no snap profile %1.").arg(path));
    }
    if (loaded.message)
        std::fprintf(stderr, "kestrola: %s\n", qPrintable(*loaded.message));
    options.profile = std::move(loaded.profile);
    return std::nullopt;
}

Listener::ClassifierFactory classifierFactory(std::shared_ptr<const SnapProfile> profile) {
    return [profile](const AudioFormat& format) -> std::unique_ptr<SoundClassifier> {
        return std::make_unique<SnapClassifier>(format, profile);
    };
}

// A recording mixed to mono; the message of a file that cannot be read.
std::optional<QString> readMono(const QByteArray& path, teaching::Audio& audio) {
    AudioFile file;
    if (std::optional<QString> message = file.open(path))
        return message;
    audio.sampleRate = file.format().sampleRate;
    audio.mono.clear();
    while (AudioBufferPtr b = file.read(16384)) {
        const int channels = std::max(1, b->channelCount);
        for (std::int64_t i = 0; i < b->frameLength; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += b->samples[static_cast<std::size_t>(c * b->frameLength + i)];
            audio.mono.push_back(sum / static_cast<float>(channels));
        }
    }
    return file.error();
}

QString jsonString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out + u'"';
}

// One JSON object per line, flushed at once so a reader of a pipe sees each as it happens.
class ReportPrinter {
public:
    explicit ReportPrinter(bool scores)
        : scores_(scores) {}

    void print(const Listener::Report& r) {
        std::lock_guard lock(mutex_);
        if (scores_) {
            std::printf("{\"start\": %.3f, \"end\": %.3f, \"score\": %.4f}\n", r.start, r.end,
                        r.score);
        }
        if (r.count) {
            std::printf("{\"snaps\": %d, \"time\": %.3f}\n", *r.count, r.end);
        }
        std::fflush(stdout);
    }

private:
    bool scores_;
    std::mutex mutex_;
};

} // namespace

int runDetect(const Arguments& arguments) {
    AudioOptions options;
    if (const std::optional<int> code = readOptions(arguments, options)) {
        return *code;
    }
    AudioFile file;
    // Opened by the bytes it was given: a file name need not be valid text.
    if (std::optional<QString> message = file.open(arguments.operands().front())) {
        return failure(*message);
    }
    // Detection does not depend on how the recording is cut into buffers; long ones keep the
    // hand-over between the reader and the detection worker a small share of the work.
    constexpr std::int64_t framesPerBuffer = 8192;
    ReportPrinter printer(options.scores);
    OfflineDetectionOptions detection;
    detection.threshold = options.threshold;
    detection.trailingSilenceSeconds = 1.0;
    detection.silenceFrames = framesPerBuffer;
    detection.buffersAhead = 16;
    const std::optional<ListenerError> error = runOfflineDetection(
        file.format(), [&file] { return file.read(framesPerBuffer); },
        classifierFactory(options.profile),
        [&printer](const Listener::Report& r) { printer.print(r); }, detection);
    if (error) {
        return failure(error->localizedDescription);
    }
    if (std::optional<QString> message = file.error()) {
        return failure(*message);
    }
    return 0;
}

int runListen(const Arguments& arguments) {
    AudioOptions options;
    if (const std::optional<int> code = readOptions(arguments, options)) {
        return *code;
    }

    // Blocked before any thread exists, so every thread inherits the mask and the signals are
    // taken only by the wait below: a clean stop, never a handler running inside the audio path.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Waits up to `ms` for a stop signal; true when one came.
    auto stopRequested = [&stopSignals](long ms) {
        const timespec timeout{ms / 1000, (ms % 1000) * 1000000L};
        for (;;) {
            const int sig = sigtimedwait(&stopSignals, nullptr, &timeout);
            if (sig == SIGINT || sig == SIGTERM) {
                return true;
            }
            if (sig < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
    };

    ReportPrinter printer(options.scores);
    std::atomic<bool> changed = false;    // another source: open it again
    std::atomic<bool> serverLost = false; // the sound server went away: wait for it
    std::mutex failureMutex;
    std::optional<QString> failure;

    auto startListener =
        [&]() -> std::pair<std::shared_ptr<Listener>, std::optional<ListenerError>> {
        auto listener = Listener::create(std::make_shared<PulseAudioInput>(),
                                         classifierFactory(options.profile));
        listener->report = [&printer](const Listener::Report& r) { printer.print(r); };
        listener->inputChanged = [&](AudioInput::Cause cause) {
            (cause == AudioInput::Cause::server ? serverLost : changed) = true;
        };
        listener->failure = [&](const QString& message) {
            std::lock_guard lock(failureMutex);
            failure = message;
        };
        listener->setThreshold(options.threshold);
        if (std::optional<ListenerError> error = listener->start()) {
            listener->stop();
            return {nullptr, error};
        }
        return {listener, std::nullopt};
    };
    auto stopListener = [&](const std::shared_ptr<Listener>& listener) {
        listener->stop();
        listener->waitUntilIdle();
        // A notice the stopped listener raised just before is about the old stream.
        changed = false;
        serverLost = false;
    };

    // No server at all when the command starts is an error to report at once, as for a missing
    // microphone: a caller that starts it by hand or from a script learns of it. Once listening,
    // a lost server is waited for, as the tray does.
    auto [listener, error] = startListener();
    if (error) {
        return cli::failure(error->localizedDescription);
    }
    constexpr long pollMs = 100;
    constexpr long inputSettleMs = 300; // let a device change settle before opening it again
    for (;;) {
        if (stopRequested(pollMs)) {
            stopListener(listener);
            return 0;
        }
        {
            std::lock_guard lock(failureMutex);
            if (failure) {
                stopListener(listener);
                return cli::failure(*failure);
            }
        }
        const bool lost = serverLost.load();
        if (!lost && !changed.load()) {
            continue;
        }
        stopListener(listener);
        if (!lost) {
            if (stopRequested(inputSettleMs)) {
                return 0;
            }
            std::tie(listener, error) = startListener();
            if (!error) {
                continue;
            }
            if (error->code != Listener::soundServerErrorCode) {
                return cli::failure(error->localizedDescription);
            }
        }
        ServerRetry retry;
        retry.loss();
        std::fprintf(stderr, "kestrola: %s\n", qPrintable(ServerRetry::waitingLine()));
        for (;;) {
            if (stopRequested(long(retry.nextDelay().count()))) {
                return 0;
            }
            std::tie(listener, error) = startListener();
            if (!error) {
                break;
            }
        }
        std::fprintf(stderr, "kestrola: %s\n", qPrintable(ServerRetry::resumedLine()));
    }
}

int runTeach(const Arguments& arguments) {
    constexpr int fewestSnaps = 6;
    std::vector<teaching::Audio> recordings;
    std::vector<std::vector<double>> peaks;
    int snaps = 0;
    for (std::size_t i = 0; i < arguments.operands().size(); ++i) {
        teaching::Audio audio;
        if (std::optional<QString> message = readMono(arguments.operands()[i], audio))
            return failure(*message);
        std::vector<double> found = teaching::findSnaps(audio);
        if (static_cast<int>(found.size()) < fewestSnaps) {
            return failure(QStringLiteral("only %1 snaps were heard in %2; snap about ten times, a "
                                          "second apart")
                               .arg(found.size())
                               .arg(*arguments.operand(i)));
        }
        snaps += static_cast<int>(found.size());
        recordings.push_back(std::move(audio));
        peaks.push_back(std::move(found));
    }
    std::vector<teaching::Audio> rooms;
    if (const std::optional<QByteArray> room = arguments.value("--room")) {
        teaching::Audio audio;
        if (std::optional<QString> message = readMono(*room, audio))
            return failure(*message);
        rooms.push_back(std::move(audio));
    }
    QString why;
    const std::optional<NegativeBank> bank = NegativeBank::loadInstalled(&why);
    if (!bank)
        return failure(why);
    const std::optional<SnapProfile> profile = teaching::fit(recordings, peaks, rooms, *bank);
    if (!profile)
        return failure(QStringLiteral("No snap could be learned from these recordings."));
    const std::optional<QString> output = arguments.text("--output");
    const QString path = output ? *output : profileStore::defaultPath();
    if (std::optional<QString> message = profileStore::save(path, *profile))
        return failure(*message);
    std::printf("{\"snaps\": %d, \"output\": %s}\n", snaps, qPrintable(jsonString(path)));
    return 0;
}

namespace {

const Option thresholdOption{"--threshold", "T", "a value from 0 to 1",
                             "the score a classifier window needs to count as a snap"};
const Option scoresOption{"--scores", nullptr, nullptr,
                          "also print every classifier window and its score"};
const Option profileOption{"--profile", "FILE", "a snap profile file",
                           "hear snaps with this profile instead of your own"};
const Option genericOption{"--generic", nullptr, nullptr,
                           "hear snaps with the general model, not your profile"};

} // namespace

const std::vector<Command>& audioCommands() {
    static const std::vector<Command> table = {
        {.name = "listen",
         .arguments = "[--threshold T] [--scores] [--profile FILE | --generic]",
         .help = "print snap gestures heard by the microphone",
         .options = {thresholdOption, scoresOption, profileOption, genericOption},
         .run = runListen},
        {.name = "detect",
         .arguments = "[--threshold T] [--scores] [--profile FILE | --generic] FILE",
         .help = "print the snap gestures in a recording",
         .options = {thresholdOption, scoresOption, profileOption, genericOption},
         .operands = 1,
         .needs = "an audio file",
         .run = runDetect},
        {.name = "teach",
         .arguments = "[--room FILE] [--output FILE] FILE...",
         .help = "learn your snap from recordings of it (about ten snaps, a second apart)",
         .options = {{"--room", "FILE", "an audio file",
                      "a recording of the room as it usually is, whose sounds are no snaps"},
                     {"--output", "FILE", "a file name",
                      "write the profile here instead of as your own"}},
         .operands = 64,
         .needs = "a recording of your snaps",
         .run = runTeach},
    };
    return table;
}

} // namespace kestrola::cli
