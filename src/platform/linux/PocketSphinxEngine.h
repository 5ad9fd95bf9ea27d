#pragma once

#include "platform/SpeechEngine.h"

#include <QString>

namespace kestrola {

// On-device speech to text with pocketsphinx and the en-us model Debian installs. Each phrase
// is decoded, with wide beams, against a grammar of the phrases voice mode understands beside a
// loop of the model's phones that stands for anything else. A phrase heard as the loop, or as a
// command whose words cover too little of what was audible, is rejected without a transcript:
// voice mode then drops it as a phrase without words. The grammar's words are also heard as
// speakers of non-rhotic accents say them, which the en-us dictionary does not spell.
class PocketSphinxEngine : public SpeechEngine {
public:
    struct Options {
        QString modelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
        // Tuned on espeak-ng's plain English voices over pink noise at 20 dB SNR (see
        // bench/voice). The loop's probabilities, weighed against the commands' acoustic fit:
        // higher ones reject more remarks, and more commands said unclearly.
        double otherSpeechEntry = 0.2; // of entering the loop, against saying a given command
        double otherSpeechStep = 3e-2; // of each further phone in it
        double minimumCoverage = 0.5;  // the words' frames ÷ audible 10 ms frames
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
