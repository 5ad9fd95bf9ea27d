/*
 * Runs 16 kHz mono speech through WebRTC's audio processing in frames of 160 samples, giving
 * cleaned samples and one voice flag per frame. create() hands out an object only after start()
 * has configured the library, so process() and reset() can rely on `apm_`. Input of any length is
 * gathered in `frame_`, and the remainder stays there between calls.
 */
#include "platform/linux/SpeechFrontEnd.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <array>

namespace kestrola {

namespace {

// WebRTC's audio processing, as the sound server's echo canceller uses it: its noise
// suppressor, its voice detector (a Gaussian mixture over the sub-band energies, adapting its
// noise model as it goes) and, if asked, its digital gain control.
class WebRtcFrontEnd : public SpeechFrontEnd {
public:
    explicit WebRtcFrontEnd(const Options& options)
        : options_(options) {}

    std::optional<QString> start() {
        apm_.reset(webrtc::AudioProcessing::Create());
        if (!apm_) {
            return QStringLiteral("The speech front end could not be set up.");
        }
        // Input and output of both the capture and the reverse stream; process() feeds only the
        // capture side.
        const webrtc::ProcessingConfig config{
            {webrtc::StreamConfig(rate, 1), webrtc::StreamConfig(rate, 1),
             webrtc::StreamConfig(rate, 1), webrtc::StreamConfig(rate, 1)}};
        if (apm_->Initialize(config) != webrtc::AudioProcessing::kNoError) {
            return QStringLiteral("The speech front end refused 16 kHz audio.");
        }
        static constexpr std::array levels = {
            webrtc::NoiseSuppression::kLow, webrtc::NoiseSuppression::kModerate,
            webrtc::NoiseSuppression::kHigh, webrtc::NoiseSuppression::kVeryHigh};
        static constexpr std::array likelihoods = {
            webrtc::VoiceDetection::kVeryLowLikelihood, webrtc::VoiceDetection::kLowLikelihood,
            webrtc::VoiceDetection::kModerateLikelihood, webrtc::VoiceDetection::kHighLikelihood};
        // Stays true while the library accepts each setting; after the first refusal the remaining
        // calls are skipped.
        bool set = true;
        if (options_.noiseSuppression > 0) {
            // Settings 1 to 4 map to indexes 0 to 3, and larger ones are capped: 7 becomes 4,
            // index 3. Zero or less leaves suppression off.
            const int level = std::min(options_.noiseSuppression, 4) - 1;
            set = set && apm_->noise_suppression()->set_level(levels[level]) == 0 &&
                  apm_->noise_suppression()->Enable(true) == 0;
        }
        const int likelihood = std::clamp(options_.voiceLikelihood, 0, 3);
        // The detector's frame size has to match the 10 ms that process() passes at a time.
        set = set && apm_->voice_detection()->set_likelihood(likelihoods[likelihood]) == 0 &&
              apm_->voice_detection()->set_frame_size_ms(10) == 0 &&
              apm_->voice_detection()->Enable(true) == 0;
        if (options_.gainControl) {
            // The digital mode works on the samples alone, so no microphone level has to be
            // reported to the library.
            set = set &&
                  apm_->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital) == 0 &&
                  apm_->gain_control()->Enable(true) == 0;
        }
        if (!set) {
            return QStringLiteral("The speech front end refused its settings.");
        }
        return std::nullopt;
    }

    void process(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& cleaned,
                 std::vector<bool>& voiced) override {
        // A call with 400 samples on an empty buffer completes two frames and leaves 80 samples
        // waiting for the next call.
        for (std::size_t i = 0; i < count; ++i) {
            frame_[filled_++] = static_cast<float>(samples[i]) / 32768.0F;
            if (filled_ < frameSamples) {
                continue;
            }
            filled_ = 0;
            const float* in[] = {frame_.data()};
            float* out[] = {output_.data()};
            const webrtc::StreamConfig mono(rate, 1);
            const bool done = apm_->ProcessStream(in, mono, mono, out) == 0;
            // A frame the library fails on passes through uncleaned and counts as unvoiced, so
            // every flag still stands for exactly 160 cleaned samples.
            const float* result = done ? output_.data() : frame_.data();
            for (std::size_t j = 0; j < frameSamples; ++j) {
                // Full scale 1.0 would become 32768, one more than 16 bits hold, so it is clamped
                // to 32767 before the cast.
                const float s = std::clamp(result[j] * 32768.0F, -32768.0F, 32767.0F);
                cleaned.push_back(static_cast<std::int16_t>(s));
            }
            // The detector's answer belongs to the frame just processed, so it is read before the
            // next one goes in.
            voiced.push_back(done && apm_->voice_detection()->stream_has_voice());
        }
    }

    void reset() override {
        filled_ = 0;
        // Initialize() without arguments clears the library's internal state but keeps the formats
        // and settings made in start().
        apm_->Initialize();
    }

private:
    Options options_;
    std::unique_ptr<webrtc::AudioProcessing> apm_;
    std::array<float, frameSamples> frame_{};
    std::array<float, frameSamples> output_{};
    std::size_t filled_ = 0;
};

} // namespace

std::unique_ptr<SpeechFrontEnd> SpeechFrontEnd::create(const Options& options, QString* error) {
    auto made = std::make_unique<WebRtcFrontEnd>(options);
    const std::optional<QString> problem = made->start();
    if (problem) {
        if (error) {
            *error = *problem;
        }
        return nullptr;
    }
    return made;
}

} // namespace kestrola
