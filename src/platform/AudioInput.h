#pragma once

#include "platform/AudioBuffer.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestrola {

// A microphone: the default one, or one the user chose (see AudioSources).
//
// Failure never throws: format() answers an empty format (no channels, rate 0) when there is no
// usable input, and start() answers a Failure: what failed and a one-line message for the user.
// After a failed start nothing keeps running and no handler is called.
class AudioInput {
public:
    // What stopped capture or kept it from starting. The two ask different things of the caller:
    // a source problem lasts until the user picks another microphone, a lost sound server (a
    // crash, a restart of the audio service) usually comes back by itself.
    enum class Cause {
        source, // no default source, an unusable one, the source removed, another default chosen
        server, // the sound server went away or cannot be reached
    };

    struct Failure {
        Cause cause = Cause::source;
        QString message;

        // The failure of `cause` with the one message every input and listener gives for it:
        // what the user can do about it.
        static Failure of(Cause cause) {
            return Failure{cause,
                           cause == Cause::server
                               ? QStringLiteral("The sound server cannot be reached.")
                               : QStringLiteral("Select a working microphone in Sound settings.")};
        }

        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // Called on the input's audio thread with each captured buffer, in capture order: about 1024
    // frames of non-interleaved 32-bit float samples in format(). It must only hand the buffer on.
    using BufferHandler = std::function<void(AudioBufferPtr buffer)>;
    // Called on the input's own thread when the input configuration changed (another default
    // input, the device went away: Cause::source) or the sound server stopped (Cause::server).
    // The input does not restart itself.
    using ChangeHandler = std::function<void(Cause cause)>;

    virtual ~AudioInput() = default;

    // The format buffers will have: the device's own rate and channel count.
    virtual AudioFormat format() = 0;
    // Why the last format() answered an empty format. An input that needs no server keeps this.
    virtual Cause formatFailure() const { return Cause::source; }

    // Starts capture. Empty on success, else why not.
    virtual std::optional<Failure> start(BufferHandler onBuffer, ChangeHandler onChange) = 0;

    // Stops capture. When it returns no handler is running or will run again. Safe to call when
    // not started, and more than once. Must not be called from inside a handler.
    virtual void stop() = 0;
};

} // namespace kestrola
