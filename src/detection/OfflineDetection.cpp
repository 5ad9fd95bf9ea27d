#include "detection/OfflineDetection.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kestrola {

namespace {

// An input whose "audio thread" is the caller of push(): buffers take the very path a tap's do.
class PushedInput final : public AudioInput {
public:
    explicit PushedInput(const AudioFormat& format)
        : format_(format) {}

    AudioFormat format() override { return format_; }

    std::optional<Failure> start(BufferHandler onBuffer, ChangeHandler) override {
        std::lock_guard lock(mutex_);
        onBuffer_ = std::move(onBuffer);
        return std::nullopt;
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        onBuffer_ = nullptr;
    }

    void push(AudioBufferPtr buffer) {
        std::lock_guard lock(mutex_);
        if (onBuffer_) {
            onBuffer_(std::move(buffer));
        }
    }

private:
    AudioFormat format_;
    std::mutex mutex_;
    BufferHandler onBuffer_;
};

} // namespace

std::optional<ListenerError>
runOfflineDetection(const AudioFormat& format, const BufferSource& source,
                    Listener::ClassifierFactory classifierFactory,
                    std::function<void(const Listener::Report&)> onReport,
                    const OfflineDetectionOptions& options) {
    // Waiting now and then keeps the queue short, so memory stays flat on long recordings.
    constexpr int buffersBetweenWaits = 32;

    auto input = std::make_shared<PushedInput>(format);
    std::shared_ptr<Listener> listener = Listener::create(input, std::move(classifierFactory));
    listener->report = std::move(onReport);
    std::mutex failureMutex;
    std::optional<QString> failure;
    listener->failure = [&](const QString& message) {
        std::lock_guard lock(failureMutex);
        if (!failure) {
            failure = message;
        }
    };
    auto failed = [&] {
        std::lock_guard lock(failureMutex);
        return failure.has_value();
    };
    listener->setThreshold(options.threshold);
    if (std::optional<ListenerError> error = listener->start()) {
        return error;
    }

    int sinceWait = 0;
    auto feed = [&](AudioBufferPtr buffer) {
        input->push(std::move(buffer));
        if (++sinceWait == buffersBetweenWaits) {
            listener->waitUntilIdle();
            sinceWait = 0;
        }
    };
    // A classifier that failed delivers nothing more: reading on would only waste time.
    while (!failed()) {
        AudioBufferPtr buffer = source();
        if (!buffer) {
            break;
        }
        feed(std::move(buffer));
    }

    std::int64_t silenceLeft =
        std::llround(std::max(0.0, options.trailingSilenceSeconds) * format.sampleRate);
    const std::int64_t chunk = std::max<std::int64_t>(1, options.silenceFrames);
    auto makeSilence = [&](std::int64_t frames) {
        auto buffer = std::make_shared<AudioBuffer>();
        buffer->sampleRate = format.sampleRate;
        buffer->frameLength = frames;
        buffer->channelCount = format.channelCount;
        buffer->samples.assign(static_cast<std::size_t>(frames * format.channelCount), 0.0f);
        return AudioBufferPtr(std::move(buffer));
    };
    const AudioBufferPtr silence = makeSilence(chunk); // shared: buffers are never written
    while (silenceLeft > 0 && !failed()) {
        feed(silenceLeft >= chunk ? silence : makeSilence(silenceLeft));
        silenceLeft -= chunk;
    }

    listener->waitUntilIdle();
    listener->stop();
    listener->waitUntilIdle();
    if (failed()) {
        std::lock_guard lock(failureMutex);
        return ListenerError{Listener::errorDomain, Listener::classifierErrorCode, *failure};
    }
    return std::nullopt;
}

} // namespace kestrola
