// `kestrola detect` and `kestrola listen`: snap detection on a recording or on the microphone,
// printed as JSON lines.
#include "cli/Commands.h"
#include "detection/Listener.h"
#include "detection/OfflineDetection.h"
#include "detection/SnapClassifier.h"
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
    return std::nullopt;
}

std::unique_ptr<SoundClassifier> makeClassifier(const AudioFormat& format) {
    return std::make_unique<SnapClassifier>(format);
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
    constexpr std::int64_t framesPerBuffer = 1024;
    ReportPrinter printer(options.scores);
    OfflineDetectionOptions detection;
    detection.threshold = options.threshold;
    detection.trailingSilenceSeconds = 1.0;
    detection.silenceFrames = framesPerBuffer;
    const std::optional<ListenerError> error = runOfflineDetection(
        file.format(), [&file] { return file.read(framesPerBuffer); }, makeClassifier,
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
        auto listener = Listener::create(std::make_shared<PulseAudioInput>(), makeClassifier);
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
        std::fprintf(stderr,
                     "kestrola: The sound server stopped. Listening again when it is back.\n");
        // A server that has just come back may not have its sources yet: any failed start is
        // tried again, until a stop signal.
        for (int tries = 0;; ++tries) {
            if (stopRequested(long(Listener::serverRetryDelay(tries).count()))) {
                return 0;
            }
            std::tie(listener, error) = startListener();
            if (!error) {
                break;
            }
        }
        std::fprintf(stderr, "kestrola: Listening again.\n");
    }
}

} // namespace kestrola::cli
