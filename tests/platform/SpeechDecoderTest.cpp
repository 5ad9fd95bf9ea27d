// The pocketsphinx decoder with its front end, for real: espeak-ng speech (its plain American
// voice) over steady pink noise, babble and exact zeros. The voice detector must end a phrase
// soon after the speech and never open one for noise or silence; a command after digital
// silence is heard as after a quiet room, and an ordinary sentence in noise is no command.

#include "platform/linux/PocketSphinxEngine.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace kestrola::test {
namespace {

// Samples per second. It must match the rate asked of sox in speak(), since every conversion
// between seconds and sample indexes here goes through it.
constexpr double rate = 16000;

class SpeechDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QString problem;
        // Each test gets a decoder of its own, but the cases within a test share it, so each case
        // finishes or cancels its phrase before the next one starts.
        decoder = PocketSphinxEngine().createDecoder(QStringLiteral("en_US"), &problem);
        ASSERT_TRUE(decoder) << problem.toStdString();
        const std::vector<QStringList> phrases = {
            {QStringLiteral("open"), QStringLiteral("calculator")},
            {QStringLiteral("close"), QStringLiteral("calculator")},
            {QStringLiteral("open"), QStringLiteral("text"), QStringLiteral("editor")},
            {QStringLiteral("close"), QStringLiteral("text"), QStringLiteral("editor")},
            {QStringLiteral("switch"), QStringLiteral("to"), QStringLiteral("terminal")},
            {QStringLiteral("cancel")},
            {QStringLiteral("never"), QStringLiteral("mind")},
        };
        ASSERT_EQ(decoder->setPhrases(phrases, {}), std::nullopt);
    }

    // espeak-ng's speech at 16 kHz, peaking at half of full scale.
    std::vector<float> speak(const QString& text, const QString& voice = QStringLiteral("en-us"),
                             int pitch = 50) {
        // Every call overwrites the same file, which is fine because the samples are in memory
        // before the call returns.
        const QString wav = dir.filePath(QStringLiteral("said.wav"));
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"),
                     {QStringLiteral("-v"), voice, QStringLiteral("-p"), QString::number(pitch),
                      QStringLiteral("-w"), wav, text});
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the code goes on with whatever output there is, perhaps
        // none.
        EXPECT_TRUE(espeak.waitForFinished(20000) && espeak.exitCode() == 0)
            << "espeak-ng is needed (scripts/install-deps.sh --test)";
        QProcess sox;
        // Headerless 32-bit floats, one channel, on standard output, so the bytes can be copied
        // straight into a float vector.
        sox.start(QStringLiteral("sox"),
                  {wav, QStringLiteral("-t"), QStringLiteral("f32"), QStringLiteral("-r"),
                   QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                   QStringLiteral("-")});
        EXPECT_TRUE(sox.waitForFinished(20000) && sox.exitCode() == 0) << "sox is needed";
        const QByteArray raw = sox.readAllStandardOutput();
        // The division drops an incomplete last sample, and the copy avoids reading floats from a
        // byte buffer that may not be aligned for them.
        std::vector<float> samples(static_cast<std::size_t>(raw.size()) / sizeof(float));
        std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
        float peak = 0;
        for (float s : samples) {
            peak = std::max(peak, std::fabs(s));
        }
        for (float& s : samples) {
            // A peak of 0.25 gives a factor of 2. The lower bound keeps empty or silent output
            // from dividing by zero.
            s *= 0.5F / std::max(peak, 1e-6F);
        }
        return samples;
    }

    QTemporaryDir dir;
    std::unique_ptr<SpeechDecoder> decoder;
};

// Mean square of the samples above 0.005, a hundredth of the peak speak() gives. Pauses are left
// out, so a sentence with long gaps does not count as quieter than it sounds. Returns 0 when
// nothing is that loud.
double power(const std::vector<float>& x) {
    double sum = 0;
    std::size_t loud = 0;
    for (float s : x) {
        if (std::fabs(s) > 0.005F) {
            sum += static_cast<double>(s) * s;
            ++loud;
        }
    }
    return loud ? sum / static_cast<double>(loud) : 0;
}

// The last sample of speech louder than a hundredth of its peak, in seconds.
double speechEnd(const std::vector<float>& speech) {
    // The index is unsigned: testing before the decrement lets the loop reach sample 0 and stop
    // without wrapping round.
    for (std::size_t i = speech.size(); i-- > 0;) {
        if (std::fabs(speech[i]) > 0.005F) {
            // The end of the sample and not its start: index 15999 gives 1.0 s.
            return static_cast<double>(i + 1) / rate;
        }
    }
    return 0;
}

// Pink noise (Paul Kellet's filter over white noise) at `rms`, the same for a given seed.
std::vector<float> pink(double seconds, double rms, unsigned seed) {
    // A fixed seed makes the noise repeat from run to run, so a failing case can be reproduced.
    std::minstd_rand random(seed);
    std::normal_distribution<double> white(0, 1);
    std::vector<double> out(static_cast<std::size_t>(seconds * rate));
    double b0 = 0, b1 = 0, b2 = 0;
    double sum = 0;
    for (double& s : out) {
        const double w = white(random);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        s = b0 + b1 + b2 + w * 0.1848;
        sum += s * s;
    }
    // The level is measured on the finished noise and then corrected: a measured 2.0 with 0.1
    // wanted scales by 0.05. `seconds` must cover at least one sample, as the mean divides by
    // their number.
    const double scale = rms / std::sqrt(sum / static_cast<double>(out.size()));
    std::vector<float> samples;
    samples.reserve(out.size());
    for (double v : out) {
        samples.push_back(static_cast<float>(v * scale));
    }
    return samples;
}

std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * rate), 0.0F);
}

// Adds in place from sample `at` and never lengthens `into`: what would run past its end is
// dropped. Callers rely on this to lay a noise of generous length under a shorter recording.
void mixInto(std::vector<float>& into, const std::vector<float>& x, std::size_t at = 0) {
    for (std::size_t i = 0; i < x.size() && at + i < into.size(); ++i) {
        into[at + i] += x[i];
    }
}

// `ended` stays empty when the audio ran out first; `activity` is the detector's state after the
// last buffer fed.
struct Heard {
    std::optional<double> ended; // seconds fed when the phrase was complete
    SpeechDecoder::Activity activity;
};

// Feeds the audio as a microphone delivers it, in buffers of 1024 samples, until the voice
// detector ends the phrase (half a second without speech after some) or the audio runs out.
Heard feedUntilEnd(SpeechDecoder& decoder, const std::vector<float>& audio) {
    // The phrase is left open on both ways out, so the caller has to call finishPhrase or
    // cancelPhrase before feeding again.
    Heard heard;
    EXPECT_EQ(decoder.startPhrase(), std::nullopt);
    for (std::size_t at = 0; at < audio.size(); at += 1024) {
        // The last buffer may be short: 2500 samples go in as 1024, 1024 and 452.
        const std::size_t n = std::min<std::size_t>(1024, audio.size() - at);
        EXPECT_EQ(decoder.feed(audio.data() + at, n), std::nullopt);
        const std::optional<SpeechDecoder::Activity> activity = decoder.activity();
        EXPECT_TRUE(activity) << "the decoder has a voice detector";
        heard.activity = activity.value_or(SpeechDecoder::Activity{});
        // Silence counts only once speech was heard; otherwise a quiet lead of half a second would
        // end the phrase before the speaker began.
        if (heard.activity.heardSpeech && heard.activity.silence >= 0.5) {
            // Counted in whole buffers, so the time can be up to 64 ms (1024 / 16000) later than
            // the moment the detector's condition was met.
            heard.ended = static_cast<double>(at + n) / rate;
            return heard;
        }
    }
    return heard;
}

TEST_F(SpeechDecoderTest, VoiceActivityEndsAPhraseSoonAfterTheSpeechAndNeverStartsOneWithoutIt) {
    const std::vector<float> speech = speak(QStringLiteral("open text editor"));
    const double speechPower = power(speech);
    // 20 dB is a power ratio of 100, and the root turns power into the rms that pink() takes: a
    // speech power of 0.01 gives 0.01.
    const double noise20dB = std::sqrt(speechPower / 100);
    // Babble: three other voices saying other things at once, 15 dB under the speaker.
    std::vector<float> babble = silence(5);
    const char* remarks[] = {"we should meet again next week and talk about the garden",
                             "the train was late this morning so i walked to work instead",
                             "my sister bought a new bicycle for the summer holidays"};
    for (int v = 0; v < 3; ++v) {
        // The voices differ in pitch (30, 55, 80) and start 0, 0.125 and 0.25 s in, so that they
        // do not speak in step.
        mixInto(babble,
                speak(QString::fromLatin1(remarks[v]), QStringLiteral("en-gb"), 30 + v * 25),
                static_cast<std::size_t>(v * 2000));
    }
    // 15 dB is a power ratio of 10^1.5, about 31.6. The power is that of the three voices already
    // mixed, so their sum, and not each one, lies 15 dB under the speaker.
    const double babbleScale = std::sqrt(speechPower / std::pow(10, 1.5) / power(babble));
    for (float& s : babble) {
        s *= static_cast<float>(babbleScale);
    }

    struct Case {
        const char* name;
        std::vector<float> background; // under the whole recording, or nothing
        double lead;                   // seconds before the speech
        bool speaks;
    };
    const std::vector<Case> cases = {
        {"speech in a quiet room", pink(4, 1e-4, 1), 0.5, true},
        {"speech in steady pink noise at 20 dB", pink(5, noise20dB, 2), 1.0, true},
        {"speech over babble at 15 dB", babble, 1.0, true},
        {"speech after two seconds of exact zeros", {}, 2.0, true},
        {"steady pink noise alone", pink(5, noise20dB, 3), 0, false},
        {"exact zeros alone", {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two seconds after the speech leave room for the half second of silence that ends the
        // phrase, plus the detector's delay.
        const double length =
            c.speaks ? c.lead + static_cast<double>(speech.size()) / rate + 2.0 : 5.0;
        std::vector<float> audio = silence(length);
        if (!c.background.empty()) {
            // A background shorter than the recording leaves exact zeros after it.
            mixInto(audio, c.background);
        }
        if (c.speaks) {
            mixInto(audio, speech, static_cast<std::size_t>(c.lead * rate));
        }
        const Heard heard = feedUntilEnd(*decoder, audio);
        // Checked over the whole five seconds, since without an end feedUntilEnd() feeds
        // everything.
        if (!c.speaks) {
            EXPECT_FALSE(heard.activity.heardSpeech);
            EXPECT_FALSE(heard.ended);
            decoder->cancelPhrase();
            continue;
        }
        // Speech ending 1.3 s into its own samples after a lead of 2.0 s ends at 3.3 s, so the
        // phrase has to be complete between 3.8 and 4.1 s.
        const double end = c.lead + speechEnd(speech);
        ASSERT_TRUE(heard.ended) << "the phrase never ended";
        EXPECT_GE(*heard.ended, end + 0.5);
        // The 0.3 s beyond the required silence covers the buffer step and the detector's own lag.
        EXPECT_LE(*heard.ended, end + 0.8);
        // Talk behind the speaker may open the phrase before them, never after.
        EXPECT_LE(heard.activity.speechStart, c.lead + 0.2);
        EXPECT_NEAR(heard.activity.speechEnd, end, 0.25);
        SpeechDecoder::Result result;
        ASSERT_EQ(decoder->finishPhrase(result), std::nullopt);
        EXPECT_TRUE(result.accepted);
        EXPECT_EQ(result.text, QStringLiteral("open text editor"));
    }
}

TEST_F(SpeechDecoderTest, ACommandAfterExactZerosIsHeardAsAfterAQuietRoom) {
    struct Case {
        const char* said;
        const char* voice;
    };
    const std::vector<Case> cases = {
        {"open calculator", "en-us"},
        {"close text editor", "en-gb"},
        {"switch to terminal", "en-gb-scotland"},
        {"never mind", "en-029"},
    };
    for (const Case& c : cases) {
        const std::vector<float> speech =
            speak(QString::fromLatin1(c.said), QString::fromLatin1(c.voice));
        // The same speech is used both times, so only the background can make the results differ.
        for (const bool zeros : {true, false}) {
            SCOPED_TRACE(std::string(c.said) + (zeros ? " after exact zeros" : " after a floor"));
            // Two seconds before the speech and one after it, enough for the half second that ends
            // the phrase.
            std::vector<float> audio = silence(2.0 + static_cast<double>(speech.size()) / rate + 1);
            if (!zeros) {
                mixInto(audio, pink(6, 3e-4, 4));
            }
            mixInto(audio, speech, static_cast<std::size_t>(2.0 * rate));
            ASSERT_TRUE(feedUntilEnd(*decoder, audio).ended);
            SpeechDecoder::Result result;
            ASSERT_EQ(decoder->finishPhrase(result), std::nullopt);
            EXPECT_TRUE(result.accepted);
            EXPECT_EQ(result.text, QString::fromLatin1(c.said));
        }
    }
}

TEST_F(SpeechDecoderTest, AnOrdinarySentenceInNoiseIsNoCommand) {
    // The first two contain words of the command phrases, "close" and "open", so a match on single
    // words would show here.
    const char* sentences[] = {
        "let me close the door behind me",
        "we should open a window in here",
        "could you pass me the salt please",
    };
    for (const char* sentence : sentences) {
        SCOPED_TRACE(sentence);
        const std::vector<float> speech = speak(QString::fromLatin1(sentence));
        std::vector<float> audio = silence(0.5 + static_cast<double>(speech.size()) / rate + 1.5);
        // Noise 20 dB under the sentence's own power, cut to the length of the recording.
        mixInto(audio, pink(8, std::sqrt(power(speech) / 100), 5));
        mixInto(audio, speech, static_cast<std::size_t>(0.5 * rate));
        ASSERT_TRUE(feedUntilEnd(*decoder, audio).ended);
        SpeechDecoder::Result result;
        // Finishing succeeds even when no command was recognised; the refusal shows in `accepted`
        // alone.
        ASSERT_EQ(decoder->finishPhrase(result), std::nullopt);
        EXPECT_FALSE(result.accepted) << "heard as " << result.text.toStdString();
    }
}

} // namespace
} // namespace kestrola::test
