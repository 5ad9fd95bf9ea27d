#pragma once

#include "platform/SpeechEngine.h"

#include <QString>

namespace kestrola {

// On-device speech to text with pocketsphinx and the en-us model Debian installs. Each phrase
// is decoded against a grammar of the phrases voice mode understands, with wide beams and every
// senone scored. A phrase the grammar fits poorly (a low score per frame, one word far worse than
// the rest, or words that cover too little of what was audible) is rejected without a transcript:
// voice mode then drops it as a phrase without words.
class PocketSphinxEngine : public SpeechEngine {
public:
    struct Options {
        QString modelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
        // Tuned on espeak-ng's plain English voices over pink noise at 20 dB SNR (see
        // bench/voice): acoustic scores in pocketsphinx's log units, each frame's best senone 0.
        double minimumFrameScore = -70; // mean over the words' frames
        double minimumWordScore = -95;  // the worst word's mean
        double minimumCoverage = 0.8;   // the words' frames ÷ audible 10 ms frames
    };

    PocketSphinxEngine();
    explicit PocketSphinxEngine(Options options);

    QStringList installedLocales() const override;
    std::unique_ptr<SpeechDecoder> createDecoder(const QString& locale,
                                                 QString* error) const override;

private:
    Options options_;
};

} // namespace kestrola
