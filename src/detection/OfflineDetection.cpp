#include "detection/OfflineDetection.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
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

// How many buffers the reader has handed on that the worker has not yet let go. A full reader
// waits until half the room is free again, so that the two threads wake each other once per
// half a room rather than once per buffer.
class Room {
public:
    explicit Room(std::ptrdiff_t size)
        : size_(std::max<std::ptrdiff_t>(1, size)) {}

    void take() {
        std::unique_lock lock(mutex_);
        if (taken_ >= size_) {
            waiting_ = true;
            freed_.wait(lock, [this] { return taken_ <= size_ / 2; });
            waiting_ = false;
        }
        ++taken_;
    }

    void give() {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            --taken_;
            wake = waiting_ && taken_ <= size_ / 2;
        }
        if (wake)
            freed_.notify_one();
    }

private:
    const std::ptrdiff_t size_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::ptrdiff_t taken_ = 0;
    bool waiting_ = false;
};

} // namespace

std::optional<ListenerError>
runOfflineDetection(const AudioFormat& format, const BufferSource& source,
                    Listener::ClassifierFactory classifierFactory,
                    std::function<void(const Listener::Report&)> onReport,
                    const OfflineDetectionOptions& options) {
    // The reader (the caller's thread) runs ahead of the listener's worker by a bounded number
    // of buffers: on two cores reading and detecting overlap, and memory stays flat on long
    // recordings. A buffer's place comes free once the worker has processed it and let it go.
    Room room(options.buffersAhead);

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

    auto feed = [&](AudioBufferPtr buffer) {
        room.take();
        // The same buffer under a handle whose last copy frees the slot. The listener holds each
        // buffer only while it processes it (offline, no voice stream keeps one).
        AudioBufferPtr held(buffer.get(), [buffer, &room](const AudioBuffer*) mutable {
            buffer.reset();
            room.give();
        });
        input->push(std::move(held));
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
