#pragma once

#include "platform/AudioBuffer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrola {

// The audio the listener lends to a speech session: one producer (the listener queue), one
// consumer (the speech session, on any thread). Bounded: when the consumer falls behind, the
// oldest buffers are dropped so that a stalled recogniser cannot grow memory. The producer
// finishes the stream; the consumer then gets the buffers already delivered, then the end.
class VoiceStream {
public:
    static constexpr std::size_t defaultCapacity = 400; // buffers, ~8.5 s at 1024 frames, 48 kHz

    explicit VoiceStream(std::size_t capacity = defaultCapacity);
    VoiceStream(const VoiceStream&) = delete;
    VoiceStream& operator=(const VoiceStream&) = delete;

    // Producer side. push() answers false once the stream is finished (the buffer is dropped).
    bool push(AudioBufferPtr buffer);
    void finish();

    // Consumer side.
    enum class Status { buffer, timeout, finished };
    struct Item {
        Status status = Status::timeout;
        AudioBufferPtr buffer; // set when status is buffer
    };
    // Waits for the next buffer; an empty pointer means the stream is finished and drained.
    AudioBufferPtr pop();
    Item popFor(std::chrono::milliseconds timeout);
    std::optional<AudioBufferPtr> tryPop(); // nullopt when nothing is waiting (or finished)

    // Called on the producer's thread after each delivered buffer and after finish(), so a
    // consumer driven by an event loop can post itself a wake-up. Set it before the stream is
    // handed to the listener's producer side; it must not call back into push/finish.
    void setNotify(std::function<void()> notify);

    bool isFinished() const;          // finished by the producer (buffers may still be waiting)
    std::size_t droppedCount() const; // buffers dropped because the consumer fell behind

private:
    Item takeLocked();

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<AudioBufferPtr> ring_; // fixed size: no allocation per buffer
    std::size_t head_ = 0;             // index of the oldest waiting buffer
    std::size_t count_ = 0;
    std::size_t dropped_ = 0;
    bool finished_ = false;
    std::function<void()> notify_;
};

} // namespace kestrola
