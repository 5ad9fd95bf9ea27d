#pragma once

#include "platform/SpeechEngine.h"
#include "platform/linux/SpeechFrontEnd.h"

#include <QString>

namespace kestrola {

// On-device speech to text with pocketsphinx and the en-us model Debian installs. The audio
// goes through a front end (SpeechFrontEnd) that suppresses noise and tells voiced frames; the
// speaker's speech among them opens and ends each phrase. Each phrase is decoded, with wide
// beams, against a grammar of the phrases voice mode understands beside a loop of the model's
// phones that stands for anything else. A phrase heard as the loop, or as a command whose words
// cover too little of the speech, is rejected without a transcript: voice mode then drops it as
// a phrase without words. The grammar's words are also heard as
// speakers of non-rhotic accents say them, which the en-us dictionary does not spell. A phrase
// heard as the first words of a longer command is reported incomplete, so that the rest can
// follow a pause.
class PocketSphinxEngine : public SpeechEngine {
public:
    struct Options {
        QString modelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
        // Tuned on five of espeak-ng's plain English voices (en-us, en-gb, en-gb-scotland,
        // en-gb-x-rp, en-029) in quiet, pink noise and babble at 15-25 dB SNR, music and 8 kHz
        // input (bench/voice). The loop's probabilities, weighed against the commands' acoustic
        // fit: higher ones reject more remarks, and more commands said unclearly.
        bool phoneLoop = true;           // off, every phrase is heard as its closest command
        double otherSpeechEntry = 0.2;   // of entering the loop, against saying a given command
        double otherSpeechStep = 3.5e-2; // of each further phone in it
        double minimumCoverage = 0.5;    // the words' frames ÷ voiced 10 ms frames
        // Noise suppression and voice activity before the decoder: WebRTC's, with its mildest
        // suppression.
        SpeechFrontEnd::Options frontEnd{1};
        // On, the decoder hears the front end's cleaned audio; off, the audio as it came.
        bool decodeCleaned = true;
        // Consecutive voiced 10 ms frames that count as speech: shorter runs are clicks and
        // the detector's slips in noise.
        int speechRun = 8;
        // A voiced frame is the speaker's only when it stands this many decibels above the
        // quietest of the frames of the last backgroundSeconds: babble, music or a fan that
        // the detector takes for a voice stays the background the command is said over.
        double backgroundMargin = 9;
        double backgroundSeconds = 1.5;
        // Once the speaker has been heard, a frame this many decibels below their loudest is
        // someone else's: talk behind them does not hold the phrase open.
        double speakerRange = 20;
        // What is decoded begins at the first of their frames this close to their loudest.
        double speakerOnsetRange = 12;
        // The level of the steady hiss under every phrase (RMS, full scale 1): what a
        // microphone's own noise gives, so that exact zeros are heard like a quiet room.
        double noiseFloor = 2e-3;
        // Of the phrase ending after the first words of a command, against going on: at 0.3
        // and above a plainly said "open inkscape" was heard as "open" alone.
        double partialPhrase = 0.2;

        // The model's dictionary, read for the grammar's words only.
        QString dictionaryFile() const {
            return modelFolder + QStringLiteral("/cmudict-en-us.dict");
        }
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
