#pragma once

#include "platform/AudioSources.h"

#include <mutex>

namespace kestrola {

// Microphones the test puts in and takes out: set() replaces the list and, like a sound server's
// news, calls the watcher on the caller's thread.
class FakeAudioSources final : public AudioSources {
public:
    explicit FakeAudioSources(std::vector<AudioSource> sources = {})
        : sources_(std::move(sources)) {}

    std::vector<AudioSource> list() override {
        std::lock_guard lock(mutex_);
        ++lists_;
        return sources_;
    }

    void watch(ChangeHandler changed) override {
        std::lock_guard lock(mutex_);
        changed_ = std::move(changed);
    }

    void set(std::vector<AudioSource> sources) {
        ChangeHandler changed;
        {
            std::lock_guard lock(mutex_);
            sources_ = std::move(sources);
            changed = changed_;
        }
        if (changed) {
            changed();
        }
    }

    int listCount() const {
        std::lock_guard lock(mutex_);
        return lists_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<AudioSource> sources_;
    ChangeHandler changed_;
    int lists_ = 0;
};

} // namespace kestrola
