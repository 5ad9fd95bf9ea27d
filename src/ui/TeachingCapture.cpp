/*
 * Collects microphone buffers as one mono stream and judges such a stream for problems the user
 * can put right. start checks the input, empties the old take and hands the input two callbacks:
 * one appends under mutex_, the other stops the recording through the event loop and emits
 * interrupted. audio and seconds take the same lock, so they can be called while recording goes
 * on. hearing::check works on an Audio alone and returns one Problem, which hearing::text words
 * for the user.
 */
#include "ui/TeachingCapture.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace kestrola {

TeachingCapture::TeachingCapture(std::shared_ptr<AudioInput> input, QObject* parent)
    : QObject(parent)
    , input_(std::move(input)) {}

TeachingCapture::~TeachingCapture() {
    // The callbacks given to the input use this object, so the input is stopped before the members
    // go.
    stop();
}

std::optional<QString> TeachingCapture::start() {
    if (!input_) {
        return QStringLiteral("No microphone is available.");
    }
    const AudioFormat format = input_->format();
    if (format.sampleRate <= 0 || format.channelCount <= 0) {
        return AudioInput::Failure::of(AudioInput::Cause::source).message;
    }
    {
        // Done before the input starts: a buffer may arrive before start returns, and clearing
        // later would lose it.
        const std::lock_guard lock(mutex_);
        mono_.clear();
        rate_ = format.sampleRate;
    }
    auto onBuffer = [this](AudioBufferPtr buffer) {
        if (!buffer || !buffer->hasFloatData || buffer->channelCount <= 0) {
            return;
        }
        const std::lock_guard lock(mutex_);
        const std::size_t start = mono_.size();
        mono_.resize(start + static_cast<std::size_t>(buffer->frameLength));
        // Each channel counts equally: a stereo frame of 0.4 and 0.2 becomes 0.3.
        const float share = 1.0f / static_cast<float>(buffer->channelCount);
        for (std::int64_t i = 0; i < buffer->frameLength; ++i) {
            float sum = 0;
            for (int c = 0; c < buffer->channelCount; ++c) {
                sum += buffer->channel(c)[i];
            }
            mono_[start + static_cast<std::size_t>(i)] = sum * share;
        }
    };
    // Queued to this object: a notice that arrives after it is gone is dropped by Qt.
    auto onChange = [this](AudioInput::Cause cause) {
        const QString message =
            cause == AudioInput::Cause::server
                ? QStringLiteral("The sound server stopped. Start again when it is back.")
                : QStringLiteral("The microphone changed. Start again.");
        QMetaObject::invokeMethod(
            this,
            [this, message] {
                stop();
                emit interrupted(message);
            },
            Qt::QueuedConnection);
    };
    if (const std::optional<AudioInput::Failure> failure = input_->start(onBuffer, onChange)) {
        return failure->message;
    }
    running_ = true;
    return std::nullopt;
}

void TeachingCapture::stop() {
    // running_ is set only by a successful start, so input_ isn't null here, and a second call,
    // such as the destructor's after an interruption, does nothing.
    if (running_) {
        running_ = false;
        input_->stop();
    }
}

teaching::Audio TeachingCapture::audio() const {
    // The samples are copied under the lock, so the caller's take stays fixed while more is
    // appended.
    const std::lock_guard lock(mutex_);
    return {mono_, rate_};
}

double TeachingCapture::seconds() const {
    const std::lock_guard lock(mutex_);
    return rate_ > 0 ? static_cast<double>(mono_.size()) / rate_ : 0;
}

namespace hearing {

Problem check(const teaching::Audio& audio, std::size_t from, int snapsFound) {
    const std::vector<float>& x = audio.mono;
    if (audio.sampleRate <= 0 || from >= x.size()) {
        return Problem::none;
    }
    float recentPeak = 0;
    for (std::size_t i = from; i < x.size(); ++i) {
        recentPeak = std::max(recentPeak, std::abs(x[i]));
    }
    // Judged on the stretch from `from` alone, so a loud snap isn't reported again once `from` has
    // moved past it.
    if (recentPeak >= clippedLevel) {
        return Problem::clipping;
    }
    const double seconds = static_cast<double>(x.size()) / audio.sampleRate;
    if (snapsFound == 0 && seconds >= quietAfterSeconds) {
        const float peak = std::abs(*std::max_element(
            x.begin(), x.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
        if (peak < quietPeak) {
            return Problem::quiet;
        }
    }
    // 10 ms frames: how long the loudest sound of the stretch stays within 12 dB of its peak.
    const auto frame = static_cast<std::size_t>(audio.sampleRate * 0.01);
    // Steady background noise stays near its own low peak and would pass for a long sound, so a
    // stretch this quiet isn't measured.
    if (frame == 0 || recentPeak < quietPeak) {
        return Problem::none;
    }
    // A quarter of the peak is 12 dB down. At 48000 Hz a frame is 480 samples; with a peak of 0.4,
    // frames reaching 0.1 count, and 16 in a row (0.16 s) make a long sound while 15 don't. A
    // quieter frame starts the count again, and a partial frame at the end is left out.
    const float near = recentPeak * 0.25f;
    int run = 0;
    int longest = 0;
    for (std::size_t start = from; start + frame <= x.size(); start += frame) {
        float framePeak = 0;
        for (std::size_t i = start; i < start + frame; ++i) {
            framePeak = std::max(framePeak, std::abs(x[i]));
        }
        run = framePeak >= near ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest * 0.01 > longestTransientSeconds ? Problem::longSound : Problem::none;
}

QString text(Problem problem) {
    switch (problem) {
    case Problem::quiet:
        return QStringLiteral("The microphone hears very little: snap closer to it, or turn its "
                              "input level up.");
    case Problem::clipping:
        return QStringLiteral("That was too loud for the microphone: snap a little further "
                              "away, or turn its input level down.");
    case Problem::longSound:
        return QStringLiteral("That sounded longer than a snap: snap once, sharply, and wait a "
                              "moment.");
    case Problem::none:
        break;
    }
    return {};
}

} // namespace hearing
} // namespace kestrola
