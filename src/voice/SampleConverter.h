#pragma once

#include "platform/AudioBuffer.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrola {

// Turns microphone buffers (any rate, any channel count) into mono float samples at the
// recogniser's rate, with soxr. Streaming: the converter keeps its filter state between buffers,
// so consecutive buffers convert as one signal.
class SampleConverter {
public:
    static constexpr std::uint32_t extraOutputFrames = 32;

    // The output room for `frames` input frames at `ratio` (output rate ÷ input rate):
    // ceiling(frames × ratio) + 32.
    static std::uint32_t outputCapacity(std::int64_t frames, double ratio);

    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;
    ~SampleConverter();

    // Nothing when the rates cannot be converted between (zero, negative, absurd).
    static std::optional<SampleConverter> create(double inputRate, double outputRate);
    SampleConverter(SampleConverter&& other) noexcept;
    SampleConverter& operator=(SampleConverter&& other) noexcept;

    double inputRate() const { return inputRate_; }
    double outputRate() const { return outputRate_; }

    // Converts one buffer; the result stays valid until the next call. A buffer without float
    // data gives no samples. An error from the resampler is a one-line message.
    std::optional<QString> convert(const AudioBuffer& buffer, std::vector<float>& out);

private:
    SampleConverter() = default;
    void* soxr_ = nullptr; // soxr_t, kept out of this header
    double inputRate_ = 0;
    double outputRate_ = 0;
    std::vector<float> mono_; // reused between buffers
};

} // namespace kestrola
