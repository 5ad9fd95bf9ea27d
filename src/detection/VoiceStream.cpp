/*
 * Passes audio buffers from a producer to a consumer through a fixed ring guarded by one mutex.
 * push() stores at the tail and wakes a waiter; pop(), popFor() and tryPop() differ in how long
 * they wait, then share takeLocked() to remove the oldest buffer. finish() sets a flag that
 * refuses later pushes and releases blocked consumers.
 */
#include "detection/VoiceStream.h"

namespace kestrola {

// At least one slot is kept, because the index arithmetic takes a remainder by the ring size.
VoiceStream::VoiceStream(std::size_t capacity)
    : ring_(capacity > 0 ? capacity : 1) {}

bool VoiceStream::push(AudioBufferPtr buffer) {
    std::function<void()> notify;
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            return false;
        }
        if (count_ == ring_.size()) {
            ring_[head_].reset();
            head_ = (head_ + 1) % ring_.size();
            --count_;
            ++dropped_;
        }
        // With 3 slots, head_ 2 and count_ 2, the new buffer goes to slot (2 + 2) % 3 = 1.
        ring_[(head_ + count_) % ring_.size()] = std::move(buffer);
        ++count_;
        // Copied under the lock but called after its release, so the callback can call tryPop()
        // without locking mutex_ twice.
        notify = notify_;
    }
    ready_.notify_one();
    if (notify) {
        notify();
    }
    return true;
}

void VoiceStream::finish() {
    std::function<void()> notify;
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            return;
        }
        finished_ = true;
        notify = notify_;
    }
    ready_.notify_all();
    if (notify) {
        notify();
    }
}

VoiceStream::Item VoiceStream::takeLocked() {
    if (count_ > 0) {
        Item item{Status::buffer, std::move(ring_[head_])};
        head_ = (head_ + 1) % ring_.size();
        --count_;
        return item;
    }
    return Item{finished_ ? Status::finished : Status::timeout, nullptr};
}

AudioBufferPtr VoiceStream::pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return count_ > 0 || finished_; });
    return takeLocked().buffer;
}

VoiceStream::Item VoiceStream::popFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return count_ > 0 || finished_; });
    return takeLocked();
}

std::optional<AudioBufferPtr> VoiceStream::tryPop() {
    std::lock_guard lock(mutex_);
    Item item = takeLocked();
    if (item.status != Status::buffer) {
        return std::nullopt;
    }
    return std::move(item.buffer);
}

void VoiceStream::setNotify(std::function<void()> notify) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

bool VoiceStream::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

std::size_t VoiceStream::droppedCount() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

} // namespace kestrola
