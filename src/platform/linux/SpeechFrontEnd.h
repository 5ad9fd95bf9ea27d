#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrola {

// Cleans 16 kHz speech for the recogniser and says, for each 10 ms frame, whether it holds a
// voice: noise suppression and voice activity detection from WebRTC's audio processing (the
// library the sound server's echo canceller uses), not level thresholds, so steady noise or music
// neither passes for speech nor keeps a phrase open. One stream at a time; reset() before the next
// one.
class SpeechFrontEnd {
public:
    static constexpr int rate = 16000;
    static constexpr std::size_t frameSamples = 160; // 10 ms

    struct Options {
        // 0 off, 1 to 4 from mild to very strong.
        int noiseSuppression = 0;
        // How sure the detector must be that a frame is voiced, 0 (least) to 3 (most).
        int voiceLikelihood = 3;
        bool gainControl = false;
    };

    virtual ~SpeechFrontEnd() = default;

    // Nothing, with `error` set, when the library refuses the settings.
    static std::unique_ptr<SpeechFrontEnd> create(const Options& options, QString* error);

    // Takes samples in order; for every whole frame completed, appends its cleaned samples to
    // `cleaned` and whether it is voiced to `voiced`. A partial frame waits for the next call.
    virtual void process(const std::int16_t* samples, std::size_t count,
                         std::vector<std::int16_t>& cleaned, std::vector<bool>& voiced) = 0;
    // Forgets the stream: the noise estimate, the detector's state and any partial frame.
    virtual void reset() = 0;
};

} // namespace kestrola
