#pragma once

#include "platform/AudioInput.h"

#include <memory>

namespace kestrola {

// A source of the PulseAudio server (PipeWire's Pulse server too): the one named, or the
// server's default when the name is empty. Recorded as 32-bit float at the source's own rate and
// channel count, delivered in 1024-frame non-interleaved buffers on the client's mainloop thread,
// a fragment of whole buffers (up to 50 ms) at a time. The removal of the source, a change of the
// default source while following the default (Cause::source), or the loss of the server
// (Cause::server) raises the change handler once per start. A named source that does not exist
// fails like a missing default (Cause::source). Never starting a server of its own, start()
// fails with Cause::server when none answers on the client's configured socket.
class PulseAudioInput final : public AudioInput {
public:
    explicit PulseAudioInput(QString source = {});
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput&) = delete;
    PulseAudioInput& operator=(const PulseAudioInput&) = delete;

    AudioFormat format() override;
    Cause formatFailure() const override;
    std::optional<Failure> start(BufferHandler onBuffer, ChangeHandler onChange) override;
    void stop() override;

    static constexpr int framesPerBuffer = 1024;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace kestrola
