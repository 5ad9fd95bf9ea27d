#pragma once

#include "platform/AudioSources.h"

#include <memory>

namespace kestrola {

// The sources of the PulseAudio server (PipeWire's Pulse server too) on the client's configured
// socket, monitors left out, and their changes, on a client thread of its own. Never starts a
// server; one that cannot be reached lists nothing, and a lost one is reached again by list().
class PulseAudioSources final : public AudioSources {
public:
    PulseAudioSources();
    ~PulseAudioSources() override;
    PulseAudioSources(const PulseAudioSources&) = delete;
    PulseAudioSources& operator=(const PulseAudioSources&) = delete;

    std::vector<AudioSource> list() override;
    void watch(ChangeHandler changed) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace kestrola
