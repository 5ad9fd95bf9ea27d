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
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

namespace kestrola::cli {

namespace {

struct AudioOptions {
    double threshold = Listener::defaultThreshold;
    bool scores = false;
    // The file's name as given: opened as these bytes, which need not be valid text.
    QByteArray file;
};

// Parses [--threshold T] [--scores] and, when `wantFile`, one FILE. Empty on success, else the
// message for a usage error.
std::optional<QString> parseOptions(int argc, char** argv, bool wantFile, AudioOptions& options) {
    bool haveFile = false;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QString value;
        bool isThreshold = false;
        if (arg == QLatin1String("--threshold")) {
            if (i + 1 >= argc) {
                return QStringLiteral("--threshold needs a value from 0 to 1");
            }
            value = QString::fromLocal8Bit(argv[++i]);
            isThreshold = true;
        } else if (arg.startsWith(QLatin1String("--threshold="))) {
            value = arg.mid(int(std::strlen("--threshold=")));
            isThreshold = true;
        }
        if (isThreshold) {
            bool ok = false;
            const double t = value.toDouble(&ok);
            if (!ok || !(t >= 0.0 && t <= 1.0)) {
                return QStringLiteral("--threshold needs a value from 0 to 1, not '%1'").arg(value);
            }
            options.threshold = t;
        } else if (arg == QLatin1String("--scores")) {
            options.scores = true;
        } else if (arg == QLatin1String("--")) {
            if (wantFile && !haveFile && i + 2 == argc) {
                options.file = argv[i + 1];
                return std::nullopt;
            }
            return QStringLiteral("expected one audio file after '--'");
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            return QStringLiteral("unknown option '%1'").arg(arg);
        } else if (wantFile && !haveFile) {
            options.file = argv[i];
            haveFile = true;
        } else {
            return QStringLiteral("unexpected argument '%1'").arg(arg);
        }
    }
    if (wantFile && !haveFile) {
        return QStringLiteral("detect needs an audio file (usage: kestrola detect [--threshold T] "
                              "[--scores] FILE)");
    }
    return std::nullopt;
}

bool isHelp(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

int failWith(const QString& message) {
    std::fprintf(stderr, "kestrola: %s\n", message.toLocal8Bit().constData());
    return 1;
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

int runDetect(int argc, char** argv) {
    if (isHelp(argc, argv)) {
        std::printf("usage: kestrola detect [--threshold T] [--scores] FILE\n");
        return 0;
    }
    AudioOptions options;
    if (std::optional<QString> message = parseOptions(argc, argv, true, options)) {
        return usageError(*message);
    }
    AudioFile file;
    if (std::optional<QString> message = file.open(options.file)) {
        return failWith(*message);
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
        return failWith(error->localizedDescription);
    }
    if (std::optional<QString> message = file.error()) {
        return failWith(*message);
    }
    return 0;
}

int runListen(int argc, char** argv) {
    if (isHelp(argc, argv)) {
        std::printf("usage: kestrola listen [--threshold T] [--scores]\n");
        return 0;
    }
    AudioOptions options;
    if (std::optional<QString> message = parseOptions(argc, argv, false, options)) {
        return usageError(*message);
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
        return failWith(error->localizedDescription);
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
                return failWith(*failure);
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
                return failWith(error->localizedDescription);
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
