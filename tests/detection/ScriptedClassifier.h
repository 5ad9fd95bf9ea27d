#pragma once

#include "detection/SoundClassifier.h"

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrola::test {

// A stand-in for the sound classifier with the real one's timing contract: one 0.5 s window
// every 0.125 s of audio, each delivered from inside analyze() of the buffer that completes it.
// The score of each window comes from the script. Given scripted transients, it also stands in
// for a classifier that locates them: each is handed over with the first window that ends at
// least 0.125 s after its peak, as the snap classifier measures one.
class ScriptedClassifier final : public SoundClassifier {
public:
    using Score = std::function<double(double start, double end)>;

    // What the test can look at after the listener took ownership of the classifier.
    struct Record {
        std::mutex mutex;
        std::vector<std::int64_t> positions; // frame positions analyze() was given
        FailureHandler onFailure;
    };

    ScriptedClassifier(const AudioFormat& format, Score score, std::shared_ptr<Record> record,
                       bool withSnapLabel = true, std::vector<Transient> transients = {})
        : rate_(format.sampleRate)
        , score_(std::move(score))
        , record_(std::move(record))
        , withSnapLabel_(withSnapLabel)
        , locates_(!transients.empty())
        , transients_(std::move(transients)) {}

    bool locatesTransients() const override { return locates_; }

    void setHandlers(ResultHandler onResult, FailureHandler onFailure) override {
        onResult_ = std::move(onResult);
        std::lock_guard lock(record_->mutex);
        record_->onFailure = std::move(onFailure);
    }

    void analyze(const AudioBuffer& buffer, std::int64_t framePosition) override {
        {
            std::lock_guard lock(record_->mutex);
            record_->positions.push_back(framePosition);
        }
        const std::int64_t analysed = framePosition + buffer.frameLength;
        for (;;) {
            const double start = static_cast<double>(next_) * hopSeconds;
            const auto endFrame =
                static_cast<std::int64_t>(std::llround((start + windowSeconds) * rate_));
            if (endFrame > analysed) {
                return;
            }
            Result r;
            r.start = start;
            r.duration = windowSeconds;
            r.classifications.push_back({"speech", 0.7});
            if (withSnapLabel_) {
                r.classifications.push_back(
                    {fingerSnappingLabel, score_(start, start + windowSeconds)});
            }
            constexpr double measuredAfterSeconds = 0.125;
            while (nextTransient_ < transients_.size() &&
                   transients_[nextTransient_].peak + measuredAfterSeconds <=
                       start + windowSeconds) {
                r.transients.push_back(transients_[nextTransient_++]);
            }
            ++next_;
            onResult_(r);
        }
    }

private:
    double rate_;
    Score score_;
    std::shared_ptr<Record> record_;
    bool withSnapLabel_;
    bool locates_;
    std::vector<Transient> transients_;
    std::size_t nextTransient_ = 0;
    ResultHandler onResult_;
    std::int64_t next_ = 0;
};

} // namespace kestrola::test
