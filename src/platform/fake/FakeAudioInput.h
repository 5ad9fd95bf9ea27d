#pragma once

#include "platform/AudioInput.h"

#include <mutex>

namespace kestrola {

// A scripted microphone. The test decides the format and whether start() fails, and why, and
// plays the audio thread itself: push() and changeConfiguration() call the handlers on the
// caller's thread.
class FakeAudioInput final : public AudioInput {
public:
    explicit FakeAudioInput(AudioFormat format = {48000, 1, true, false});

    // `failure` is what formatFailure() answers, for a format that is no use.
    void setFormat(const AudioFormat& format, Cause failure = Cause::source);
    // start() answers it.
    void setStartFailure(std::optional<QString> message, Cause cause = Cause::source);

    AudioFormat format() override;
    Cause formatFailure() const override;
    std::optional<Failure> start(BufferHandler onBuffer, ChangeHandler onChange) override;
    void stop() override;

    // False when not started (the buffer is dropped, as a stopped device would).
    bool push(AudioBufferPtr buffer);
    bool changeConfiguration(Cause cause = Cause::source);

    bool isRunning() const;
    int startCount() const;
    int stopCount() const;

private:
    mutable std::mutex mutex_;
    AudioFormat format_;
    Cause formatFailure_ = Cause::source;
    std::optional<Failure> startFailure_;
    BufferHandler onBuffer_;
    ChangeHandler onChange_;
    int starts_ = 0;
    int stops_ = 0;
};

} // namespace kestrola
