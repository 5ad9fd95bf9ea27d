// The detect path with the ceiling classifier: the snap classifier's own transient search, with
// every transient that peaks within 20 ms of a true snap scored 1.0 and every other one 0, so it
// counts what a perfect model would. Prints what `kestrola detect` prints, so the evaluation
// compares the two line by line, and with --onsets also {"onset": t} for every transient the
// search located (for measuring how often the search itself limits the counts). --windows runs
// the path of a classifier that only scores windows instead: every window that holds a true snap
// scores 1.0, and the listener's onset scan finds the snaps (--onsets then prints its onsets).
//   snap_oracle_detect [--threshold T] [--onsets] [--windows] --truth T1,T2,… FILE
#include "SoundFile.h"
#include "detection/OfflineDetection.h"
#include "detection/OnsetDetector.h"
#include "detection/SnapClassifier.h"
#include "detection/SnapSequence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

using namespace kestrola;

namespace {

class OracleClassifier final : public SoundClassifier {
public:
    OracleClassifier(const AudioFormat& format, std::vector<double> snaps)
        : rate_(format.sampleRate)
        , snaps_(std::move(snaps))
        , windowFrames_(std::llround(windowSeconds * rate_)) {}

    void setHandlers(ResultHandler onResult, FailureHandler) override { onResult_ = onResult; }

    void analyze(const AudioBuffer& buffer, std::int64_t framePosition) override {
        const std::int64_t end = framePosition + buffer.frameLength;
        for (;;) {
            const std::int64_t start = std::llround(next_ * hopSeconds * rate_);
            if (start + windowFrames_ > end)
                break;
            Result r;
            r.start = start / rate_;
            r.duration = windowFrames_ / rate_;
            double score = 0;
            for (double t : snaps_)
                if (t >= r.start && t <= r.start + r.duration)
                    score = 1;
            r.classifications.push_back({fingerSnappingLabel, score});
            onResult_(r);
            ++next_;
        }
    }

private:
    double rate_;
    std::vector<double> snaps_;
    std::int64_t windowFrames_;
    std::int64_t next_ = 0;
    ResultHandler onResult_;
};

// How far a located transient's peak may be from a true snap's and still be that snap.
constexpr double truthToleranceSeconds = 0.02;

bool nearTruth(const std::vector<double>& truth, double t) {
    return std::any_of(truth.begin(), truth.end(),
                       [t](double s) { return std::fabs(t - s) <= truthToleranceSeconds; });
}

} // namespace

int main(int argc, char** argv) {
    double threshold = 0.35;
    bool onsets = false;
    bool windows = false;
    std::vector<double> truth;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threshold") && i + 1 < argc) {
            threshold = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--onsets")) {
            onsets = true;
        } else if (!std::strcmp(argv[i], "--windows")) {
            windows = true;
        } else if (!std::strcmp(argv[i], "--truth") && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ','))
                if (!item.empty())
                    truth.push_back(std::atof(item.c_str()));
        } else {
            path = argv[i];
        }
    }
    const auto file = path ? bench::SoundFile::read(path) : std::nullopt;
    if (!file) {
        std::fprintf(stderr, "snap_oracle_detect: cannot read %s\n", path ? path : "(no file)");
        return 1;
    }

    constexpr std::int64_t bufferFrames = 1024;
    const std::vector<AudioBufferPtr> buffers = file->buffers(bufferFrames);
    if (onsets && windows) {
        WindowAccumulator window;
        OnsetDetector detector;
        SnapSequence sequence;
        for (const AudioBufferPtr& b : buffers) {
            scanOnsets(b->channel(0), b->frameLength, b->sampleRate, window, detector, sequence);
            window.position += b->frameLength;
        }
        for (double t : sequence.peaks)
            std::printf("{\"onset\": %.4f}\n", t);
    }

    std::size_t next = 0;
    OfflineDetectionOptions options;
    options.threshold = threshold;
    const auto error = runOfflineDetection(
        file->format, [&]() { return next < buffers.size() ? buffers[next++] : AudioBufferPtr(); },
        [&](const AudioFormat& format) -> std::unique_ptr<SoundClassifier> {
            if (windows)
                return std::make_unique<OracleClassifier>(format, truth);
            auto classifier = std::make_unique<SnapClassifier>(format);
            classifier->setScorer([&truth](double peak, const SnapFeatures&) {
                return nearTruth(truth, peak) ? 1.0f : 0.0f;
            });
            if (onsets)
                classifier->setEventObserver([](double peak, const SnapFeatures&, float) {
                    std::printf("{\"onset\": %.4f}\n", peak);
                });
            return classifier;
        },
        [](const Listener::Report& r) {
            if (r.count)
                std::printf("{\"snaps\": %d, \"time\": %.3f}\n", *r.count, r.end);
        },
        options);
    if (error) {
        std::fprintf(stderr, "snap_oracle_detect: %s\n",
                     error->localizedDescription.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
