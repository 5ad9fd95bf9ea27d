#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrola {

// One captured buffer of the default input, in capture order: non-interleaved 32-bit float
// samples, one run of `frameLength` samples per channel. A buffer may carry no float data (a
// format the device could not convert); it still has a frame length.
struct AudioBuffer {
    double sampleRate = 0;
    std::int64_t frameLength = 0;
    int channelCount = 0;
    bool hasFloatData = true;
    std::vector<float> samples; // channel c starts at samples[c * frameLength]

    const float* channel(int c) const { return samples.data() + c * frameLength; }
    float* channel(int c) { return samples.data() + c * frameLength; }
};

// Buffers are shared, never copied, between the snap detector, the classifier and the voice
// stream.
using AudioBufferPtr = std::shared_ptr<const AudioBuffer>;

// The format of an input, as the device reports it.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
    bool floatSamples = false; // 32-bit float common format
    bool interleaved = false;
};

} // namespace kestrola
