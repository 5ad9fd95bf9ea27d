#pragma once

// A scripted speech engine: each finished phrase takes the next scripted result; the decoder
// records what it was given and asked, for the tests to check. With `voiceDetector` on, it also
// tells the phrase's voice activity as a decoder with a detector does: a 10 ms frame with a
// sample above 0.05 is speech.

#include "platform/SpeechEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrola::test {

struct FakeSpeechLog {
    std::mutex mutex;
    std::deque<SpeechDecoder::Result> script; // what the next phrases are heard as
    std::vector<std::vector<QStringList>> grammars;
    std::optional<QString> feedFailure;
    int decoders = 0;
    int started = 0;
    int finished = 0;
    int cancelled = 0;
    int resumed = 0;
    std::size_t samples = 0; // fed in all
    std::atomic<bool> voiceDetector{false};

    void say(const QString& text, bool accepted = true) {
        std::lock_guard lock(mutex);
        script.push_back({text, accepted, 0});
    }
    // The next phrase heard as `text`, the first words of a longer command; accepted when
    // they are a command of their own too.
    void sayBeginning(const QString& text, bool whole = false) {
        std::lock_guard lock(mutex);
        script.push_back({text, whole, 0, true});
    }
    std::vector<QStringList> lastGrammar() {
        std::lock_guard lock(mutex);
        return grammars.empty() ? std::vector<QStringList>{} : grammars.back();
    }
    int cancelCount() {
        std::lock_guard lock(mutex);
        return cancelled;
    }
    int finishCount() {
        std::lock_guard lock(mutex);
        return finished;
    }
    int resumeCount() {
        std::lock_guard lock(mutex);
        return resumed;
    }
    int decoderCount() {
        std::lock_guard lock(mutex);
        return decoders;
    }
    std::size_t grammarCount() {
        std::lock_guard lock(mutex);
        return grammars.size();
    }
};

class FakeSpeechDecoder : public SpeechDecoder {
public:
    explicit FakeSpeechDecoder(std::shared_ptr<FakeSpeechLog> log)
        : log_(std::move(log)) {}

    double sampleRate() const override { return 16000; }
    std::optional<QString> setPhrases(const std::vector<QStringList>& phrases,
                                      const Sayings&) override {
        std::lock_guard lock(log_->mutex);
        log_->grammars.push_back(phrases);
        return std::nullopt;
    }
    std::optional<QString> startPhrase() override {
        std::lock_guard lock(log_->mutex);
        ++log_->started;
        open_ = true;
        frames_.clear();
        partial_ = 0;
        return std::nullopt;
    }
    std::optional<QString> feed(const float* samples, std::size_t count) override {
        std::lock_guard lock(log_->mutex);
        log_->samples += count;
        for (std::size_t i = 0; i < count; ++i) {
            if (partial_ == 0) {
                frames_.push_back(false);
            }
            frames_.back() = frames_.back() || std::abs(samples[i]) > 0.05F;
            partial_ = (partial_ + 1) % 160;
        }
        return log_->feedFailure;
    }
    std::optional<Activity> activity() const override {
        std::lock_guard lock(log_->mutex);
        if (!log_->voiceDetector) {
            return std::nullopt;
        }
        Activity heard;
        const auto first = std::find(frames_.begin(), frames_.end(), true);
        if (first == frames_.end()) {
            heard.silence = static_cast<double>(frames_.size()) / 100.0;
            return heard;
        }
        const auto last = std::find(frames_.rbegin(), frames_.rend(), true);
        heard.heardSpeech = true;
        heard.speechStart = static_cast<double>(first - frames_.begin()) / 100.0;
        heard.speechEnd = static_cast<double>(frames_.rend() - last) / 100.0;
        heard.silence = static_cast<double>(last - frames_.rbegin()) / 100.0;
        return heard;
    }
    std::optional<QString> finishPhrase(Result& result) override {
        std::lock_guard lock(log_->mutex);
        open_ = false;
        ++log_->finished;
        if (log_->script.empty()) {
            result = {};
        } else {
            result = log_->script.front();
            log_->script.pop_front();
        }
        return std::nullopt;
    }
    std::optional<QString> resumePhrase() override {
        std::lock_guard lock(log_->mutex);
        ++log_->resumed;
        open_ = true;
        return std::nullopt;
    }
    void cancelPhrase() override {
        std::lock_guard lock(log_->mutex);
        if (open_) {
            ++log_->cancelled;
            open_ = false;
        }
    }

private:
    std::shared_ptr<FakeSpeechLog> log_;
    bool open_ = false;
    std::vector<bool> frames_; // the open phrase's 10 ms frames, speech or not
    std::size_t partial_ = 0;  // samples of the last frame fed so far
};

class FakeSpeechEngine : public SpeechEngine {
public:
    explicit FakeSpeechEngine(QStringList locales = {QStringLiteral("en_US")})
        : locales_(std::move(locales)) {}

    std::shared_ptr<FakeSpeechLog> log = std::make_shared<FakeSpeechLog>();
    bool failToLoad = false;

    QStringList installedLocales() const override { return locales_; }
    std::unique_ptr<SpeechDecoder> createDecoder(const QString&, QString* error) const override {
        if (failToLoad) {
            *error = QStringLiteral("broken model");
            return nullptr;
        }
        std::lock_guard lock(log->mutex);
        ++log->decoders;
        return std::make_unique<FakeSpeechDecoder>(log);
    }

private:
    QStringList locales_;
};

} // namespace kestrola::test
