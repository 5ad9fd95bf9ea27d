#pragma once

#include "platform/AudioBuffer.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestrola {

// The default microphone.
//
// Failure never throws: format() answers an empty format (no channels, rate 0) when there is no
// usable input, and start() answers a one-line message for the user. After a failed start nothing
// keeps running and no handler is called.
class AudioInput {
public:
    // Called on the input's audio thread with each captured buffer, in capture order: about 1024
    // frames of non-interleaved 32-bit float samples in format(). It must only hand the buffer on.
    using BufferHandler = std::function<void(AudioBufferPtr buffer)>;
    // Called on the input's own thread when the input configuration changed (another default
    // input, the device went away, the sound server stopped). The input does not restart itself.
    using ChangeHandler = std::function<void()>;

    virtual ~AudioInput() = default;

    // The format buffers will have: the device's own rate and channel count.
    virtual AudioFormat format() = 0;

    // Starts capture. Empty on success, else the message to show.
    virtual std::optional<QString> start(BufferHandler onBuffer, ChangeHandler onChange) = 0;

    // Stops capture. When it returns no handler is running or will run again. Safe to call when
    // not started, and more than once. Must not be called from inside a handler.
    virtual void stop() = 0;
};

} // namespace kestrola
