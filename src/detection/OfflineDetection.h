#pragma once

#include "detection/Listener.h"

#include <functional>
#include <optional>

namespace kestrola {

// Gives the next buffer of a recording in order, or an empty pointer at its end.
using BufferSource = std::function<AudioBufferPtr()>;

struct OfflineDetectionOptions {
    double threshold = Listener::defaultThreshold;
    // Silence fed after the recording, so a gesture at its very end is still finished.
    double trailingSilenceSeconds = 1.0;
    std::int64_t silenceFrames = 1024; // frames per silence buffer
    // How many buffers the reader may run ahead of detection: read, but not yet processed.
    std::ptrdiff_t buffersAhead = 64;
};

// Runs a recording through a listener's own processing path (the same queue, onset scan,
// classifier and classify step as live audio), as fast as the machine goes: the caller's thread
// reads (calls `source`) while the listener's worker detects, at most options.buffersAhead
// buffers behind it, so on two cores the run takes as long as detection alone. `onReport` is
// called on the listener queue for every classifier result, in order. Returns when every buffer
// has been processed; the listener's error if it could not start, or the classifier's failure
// (code Listener::classifierErrorCode) if the classifier gave up on the recording.
std::optional<ListenerError>
runOfflineDetection(const AudioFormat& format, const BufferSource& source,
                    Listener::ClassifierFactory classifierFactory,
                    std::function<void(const Listener::Report&)> onReport,
                    const OfflineDetectionOptions& options = {});

} // namespace kestrola
