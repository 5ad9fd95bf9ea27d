/*
 * Wraps one soxr resampler that turns microphone buffers into mono float samples at a new rate.
 * create() checks the rates and opens the soxr handle; convert() mixes a buffer down into mono_,
 * sizes the output with outputCapacity() and runs soxr on it. The handle carries filter state
 * between calls, so the buffers of one stream go through one converter in order.
 */
#include "voice/SampleConverter.h"

#include <soxr.h>

#include <cmath>
#include <limits>
#include <utility>

namespace kestrola {

namespace {

constexpr double lowestRate = 1000;     // hertz; below this no microphone exists
constexpr double highestRate = 1000000; // and above this no converter is sane

soxr_t handle(void* p) {
    return static_cast<soxr_t>(p);
}

} // namespace

// Capped at the largest 32-bit count, since casting a larger double is undefined. 1001 frames at a
// ratio of 0.5 give 500.5, rounded up to 501, plus 32: room for 533.
std::uint32_t SampleConverter::outputCapacity(std::int64_t frames, double ratio) {
    const double wanted = std::ceil(static_cast<double>(frames) * ratio) + extraOutputFrames;
    constexpr double most = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(wanted < most ? wanted : most);
}

std::optional<SampleConverter> SampleConverter::create(double inputRate, double outputRate) {
    // Phrased as a negated range check so that a NaN rate, which fails every comparison, is
    // refused too.
    if (!(inputRate >= lowestRate && inputRate <= highestRate && outputRate >= lowestRate &&
          outputRate <= highestRate)) {
        return std::nullopt;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // Medium quality keeps speech intact (its pass band reaches past 7 kHz at 16 kHz output)
    // and costs a fraction of the high-quality filter.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (error || !soxr) {
        return std::nullopt;
    }
    SampleConverter converter;
    converter.soxr_ = soxr;
    converter.inputRate_ = inputRate;
    converter.outputRate_ = outputRate;
    return converter;
}

// Leaves null in `other`, so that its destructor does not delete the handle a second time.
SampleConverter::SampleConverter(SampleConverter&& other) noexcept
    : soxr_(std::exchange(other.soxr_, nullptr))
    , inputRate_(other.inputRate_)
    , outputRate_(other.outputRate_)
    , mono_(std::move(other.mono_)) {}

SampleConverter& SampleConverter::operator=(SampleConverter&& other) noexcept {
    if (this != &other) {
        if (soxr_) {
            soxr_delete(handle(soxr_));
        }
        soxr_ = std::exchange(other.soxr_, nullptr);
        inputRate_ = other.inputRate_;
        outputRate_ = other.outputRate_;
        mono_ = std::move(other.mono_);
    }
    return *this;
}

SampleConverter::~SampleConverter() {
    if (soxr_) {
        soxr_delete(handle(soxr_));
    }
}

std::optional<QString> SampleConverter::convert(const AudioBuffer& buffer,
                                                std::vector<float>& out) {
    out.clear();
    const std::int64_t frames = buffer.frameLength;
    if (!buffer.hasFloatData || frames <= 0 || buffer.channelCount <= 0 ||
        buffer.samples.size() < static_cast<std::size_t>(frames * buffer.channelCount)) {
        return std::nullopt;
    }
    mono_.assign(static_cast<std::size_t>(frames), 0.0F);
    // Channels are averaged, so two at 1.0 and 0.5 give 0.75. A NaN or infinite sample counts as
    // 0, because it would otherwise linger in the filter state and spoil later output.
    const float scale = 1.0F / static_cast<float>(buffer.channelCount);
    for (int c = 0; c < buffer.channelCount; ++c) {
        const float* samples = buffer.channel(c);
        for (std::int64_t i = 0; i < frames; ++i) {
            const float s = samples[i];
            mono_[static_cast<std::size_t>(i)] += std::isfinite(s) ? s * scale : 0.0F;
        }
    }
    out.resize(outputCapacity(frames, outputRate_ / buffer.sampleRate));
    std::size_t done = 0;
    const soxr_error_t error = soxr_process(handle(soxr_), mono_.data(), mono_.size(), nullptr,
                                            out.data(), out.size(), &done);
    if (error) {
        out.clear();
        return QStringLiteral("Couldn’t convert microphone audio (%1).")
            .arg(QString::fromLatin1(error));
    }
    // The filter delays its output, so a buffer may yield fewer samples than there is room for,
    // even none.
    out.resize(done);
    return std::nullopt;
}

} // namespace kestrola
