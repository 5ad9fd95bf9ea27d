#include "detection/SnapClassifier.h"
#include "platform/linux/AudioFile.h"
#include "support/KestrolaRun.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace kestrola {
namespace {

const QString kit = QStringLiteral("/usr/share/hydrogen/data/drumkits/Gimme A Hand 1.0/");

QString kitFile(const QString& name) {
    return kit + name + QStringLiteral(".wav");
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Window {
    double start = 0;
    double score = 0;
};

// Every window's finger-snap confidence for a recording, fed in 1024-frame buffers and followed
// by enough silence that a sound at the very end is measured too. `corrupt` may change a buffer
// (given with its first frame) before the classifier sees it.
std::vector<Window> windows(const QString& path,
                            const std::function<void(AudioBuffer&, std::int64_t)>& corrupt = {}) {
    AudioFile file;
    EXPECT_EQ(file.open(path), std::nullopt);
    SnapClassifier classifier(file.format());
    std::vector<Window> scores;
    classifier.setHandlers(
        [&](const SoundClassifier::Result& r) {
            for (const auto& c : r.classifications) {
                if (c.identifier == SoundClassifier::fingerSnappingLabel) {
                    scores.push_back({r.start, c.confidence});
                }
            }
        },
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    std::int64_t position = 0;
    while (AudioBufferPtr b = file.read(1024)) {
        if (corrupt) {
            AudioBuffer copy = *b;
            corrupt(copy, position);
            classifier.analyze(copy, position);
        } else {
            classifier.analyze(*b, position);
        }
        position += b->frameLength;
    }
    AudioBuffer silence;
    silence.sampleRate = file.format().sampleRate;
    silence.channelCount = file.format().channelCount;
    silence.frameLength = static_cast<std::int64_t>(silence.sampleRate * 0.5);
    silence.samples.assign(static_cast<std::size_t>(silence.frameLength * silence.channelCount), 0);
    classifier.analyze(silence, position);
    return scores;
}

// The best score of the windows that start at or after `from` seconds; −1 when there are none.
double maxScore(const std::vector<Window>& scores, double from = 0) {
    double best = -1;
    for (const Window& w : scores) {
        if (w.start >= from) {
            best = std::max(best, w.score);
        }
    }
    return best;
}

double maxScore(const QString& path) {
    return maxScore(windows(path));
}

// The gesture counts `kestrola detect` prints for a recording.
std::vector<int> detectedCounts(const QString& path) {
    const test::ProgramRun p = test::runKestrola({QStringLiteral("detect"), path},
                                                 QProcessEnvironment::systemEnvironment(), 30000);
    EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
    std::vector<int> counts;
    for (const QString& line : p.out.split(u'\n')) {
        const qsizetype at = line.indexOf(QLatin1String("\"snaps\": "));
        if (at >= 0) {
            counts.push_back(line.mid(at + 9).split(u',').first().toInt());
        }
    }
    return counts;
}

const QString python = QStringLiteral("/usr/bin/python3");
const QString tools = QStringLiteral(KESTROLA_CLASSIFIER_TOOLS "/");
const QString freepats = QStringLiteral("/usr/share/midi/freepats/Drum_000/");

class SnapClassifierFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Half a second of silence at the kit's format, to put space around the sounds.
        ASSERT_TRUE(run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", path("pause.wav"),
                                "trim", "0", "0.5"}));
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // The snap of one of the kit's gain files, with silence around it; `twice` puts a second one
    // 0.3 s after the first.
    QString snapRecording(const QString& name, const QString& gain, bool twice) {
        return padded(name, kitFile(QStringLiteral("Fingersnap-") + gain), twice);
    }

    // Any sound file, at 44.1 kHz mono with silence around it; `twice` as above.
    QString padded(const QString& name, const QString& sound, bool twice) {
        const QString one = path(name + QStringLiteral(".one.wav"));
        EXPECT_TRUE(run("sox", {sound, "-r", "44100", "-c", "1", "-b", "16", one}));
        QStringList parts = {path("pause.wav"), one};
        if (twice) {
            // Pad the first copy to 0.3 s, so that the peaks lie 0.3 s apart.
            const QString first = path(name + QStringLiteral(".first.wav"));
            EXPECT_TRUE(run("sox", {one, first, "pad", "0", "1", "trim", "0", "0.3"}));
            parts = QStringList{path("pause.wav"), first, one};
        }
        parts << path("pause.wav") << path("pause.wav");
        const QString out = path(name);
        EXPECT_TRUE(run("sox", parts << out));
        return out;
    }

    // One of freepats' drum patches (GUS patches) as a WAV file; 026_Snap is another hand than
    // the kit's, recorded at 22.3 kHz.
    QString freepatsFile(const QString& patch) {
        const QString out = path(patch + QStringLiteral(".wav"));
        EXPECT_TRUE(run(python, {tools + "gus_patch.py", freepats + patch + ".pat", out}));
        return out;
    }

    // One snap of the corpus tools' generator: a hand of the given family, the same for a seed.
    QString generatedSnap(const QString& family, int seed) {
        const QString folder = path(QStringLiteral("generated-%1-%2").arg(family).arg(seed));
        EXPECT_TRUE(run(python, {tools + "snap_synth.py", folder, "--family", family, "--count",
                                 "1", "--seed", QString::number(seed)}));
        return folder + QStringLiteral("/snap-000.wav");
    }

    // The recorded hands: the kit's take at every gain and the freepats take.
    std::vector<std::pair<QString, QString>> recordedTakes() {
        std::vector<std::pair<QString, QString>> all;
        for (const char* gain : {"Hardest", "Hard", "Med", "Soft", "Softest"}) {
            all.emplace_back(QStringLiteral("kit, ") + gain,
                             kitFile(QStringLiteral("Fingersnap-") + gain));
        }
        all.emplace_back(QStringLiteral("freepats"), freepatsFile(QStringLiteral("026_Snap")));
        return all;
    }

    // Every hand the tests hear: the recorded ones and generated hands of every family (seeds
    // far from those the corpus tools train with).
    std::vector<std::pair<QString, QString>> takes() {
        std::vector<std::pair<QString, QString>> all = recordedTakes();
        int seed = 90001;
        for (const char* family : {"crisp", "double", "rebound", "dull", "bright", "ringing"}) {
            all.emplace_back(QStringLiteral("generated, ") + family,
                             generatedSnap(QString::fromLatin1(family), seed++));
        }
        return all;
    }

    QTemporaryDir dir_;
};

TEST_F(SnapClassifierFiles, EveryRecordedHandsSnapScoresHighAtEveryRate) {
    for (const auto& [name, file] : recordedTakes()) {
        const QString recording = padded("snap.wav", file, false);
        for (const char* rate : {"16000", "44100", "48000"}) {
            SCOPED_TRACE((name + QStringLiteral(" at ") + rate).toStdString());
            ASSERT_TRUE(run("sox", {recording, "-r", rate, path("rate.wav")}));
            EXPECT_GT(maxScore(path("rate.wav")), 0.8);
        }
    }
}

TEST_F(SnapClassifierFiles, EveryHandsDoubleSnapCountsTwoAtEveryRate) {
    for (const auto& [name, file] : takes()) {
        const QString recording = padded("double.wav", file, true);
        for (const char* rate : {"8000", "11025", "16000", "44100", "48000"}) {
            SCOPED_TRACE((name + QStringLiteral(" at ") + rate).toStdString());
            ASSERT_TRUE(run("sox", {recording, "-r", rate, path("rate.wav")}));
            EXPECT_EQ(detectedCounts(path("rate.wav")), std::vector<int>{2});
        }
    }
}

TEST_F(SnapClassifierFiles, ClapsKnocksAndSpeechScoreBelowTheDefaultThreshold) {
    ASSERT_TRUE(run("espeak-ng", {"-v", "en-us", "-w", path("sentence.wav"),
                                  "Please take the ticket and check the clock in the kitchen"}));
    const QStringList sounds = {
        kitFile("HandClap-Hardest"),
        kitFile("HandClap-Softest"),
        kitFile("Clave-Hardest"),
        kitFile("Clave-Softest"),
        kitFile("WoodBlock-Hardest"),
        kitFile("WoodBlock-Softest"),
        freepatsFile("039_Clap_Hand"), // a recorded clap and knock of another source than the kit
        freepatsFile("076_Wood_Block_1_High"),
        "/usr/share/hydrogen/data/drumkits/The Black Pearl 1.0/HandClap.wav",
        "/usr/share/sounds/alsa/Front_Center.wav",
        path("sentence.wav"),
    };
    for (const QString& sound : sounds) {
        SCOPED_TRACE(sound.toStdString());
        const QString padded = path("padded.wav");
        ASSERT_TRUE(run("sox", {sound, "-r", "44100", "-c", "1", "-b", "16", path("sound.wav")}));
        ASSERT_TRUE(run("sox", {path("pause.wav"), path("sound.wav"), path("pause.wav"), padded}));
        const double score = maxScore(padded);
        EXPECT_GE(score, 0.0); // it was analysed at all
        EXPECT_LT(score, 0.35);
    }
}

TEST_F(SnapClassifierFiles, ANonFiniteSampleBetweenSnapsDoesNotSilenceTheNextOne) {
    const QString recording = snapRecording("double.wav", "Med", true);
    // The first snap sits in 0.5-0.746 s and the second starts at 0.8 s: the window from 0.75 s
    // holds only the second, and the bad sample lands just before it.
    constexpr std::int64_t badFrame = 44100 * 77 / 100;
    constexpr double secondWindow = 0.75;
    ASSERT_GT(maxScore(windows(recording), secondWindow), 0.8);
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        const std::vector<Window> scores =
            windows(recording, [bad](AudioBuffer& buffer, std::int64_t first) {
                if (badFrame >= first && badFrame < first + buffer.frameLength) {
                    buffer.samples[static_cast<std::size_t>(badFrame - first)] = bad;
                }
            });
        EXPECT_GT(maxScore(scores, secondWindow), 0.8);
        for (const Window& w : scores) {
            EXPECT_TRUE(std::isfinite(w.score)) << w.start;
        }
    }
}

TEST_F(SnapClassifierFiles, ASnapRightAfterALouderBurstIsMeasuredOnItsOwn) {
    // A loud 25 ms hiss (a syllable's "s" or "t"), swelling to its end at 0.515 s, and a quieter
    // snap starting at 0.5 s: its first click lies inside the hiss, its main peak 16 ms after the
    // hiss ends. That peak must be measured, not merged into the louder burst before it.
    // -R: the same noise on every run.
    const QStringList hiss = {"-R", "-n", "-r", "44100", "-c", "1", "-b", "16", path("burst.wav")};
    const QStringList shape = {"synth", "0.025", "whitenoise", "gain",  "-6",   "highpass",
                               "1000",  "fade",  "t",          "0.025", "gain", "-n",
                               "-3",    "pad",   "0.49",       "0.5"};
    ASSERT_TRUE(run("sox", hiss + shape));
    ASSERT_TRUE(run("sox", {kitFile("Fingersnap-Med"), path("snap.wav"), "gain", "-n", "-12", "pad",
                            "0.5", "0.5"}));
    ASSERT_TRUE(run("sox", {"-m", "-v", "1", path("burst.wav"), "-v", "1", path("snap.wav"),
                            path("mixed.wav")}));
    constexpr double snapPeak = 0.5 + 0.031; // the kit snap peaks at 31 ms

    AudioFile file;
    ASSERT_EQ(file.open(path("mixed.wav")), std::nullopt);
    SnapClassifier classifier(file.format());
    classifier.setHandlers([](const SoundClassifier::Result&) {},
                           [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    std::vector<std::pair<double, float>> transients; // peak time, score
    classifier.setEventObserver([&](double peak, const SnapFeatures&, float score) {
        transients.emplace_back(peak, score);
    });
    std::int64_t position = 0;
    while (AudioBufferPtr b = file.read(1024)) {
        classifier.analyze(*b, position);
        position += b->frameLength;
    }
    const auto atSnap = std::find_if(transients.begin(), transients.end(), [&](const auto& t) {
        return std::abs(t.first - snapPeak) <= 0.006;
    });
    ASSERT_NE(atSnap, transients.end());
    EXPECT_GT(atSnap->second, 0.35);
}

// Each snap is counted at its own transient. A loud snap raises any amplitude floor for a
// quarter of a second, so softer snaps right after it have no onset of their own; and a window
// that holds them overlaps the loud one's. The gesture rules stay: 0.45 s between snaps of one
// gesture, and four or more snaps are a gesture of their own (which has no action).
TEST_F(SnapClassifierFiles, EverySnapOfAGestureCountsAtItsOwnTime) {
    struct Snap {
        double at;     // seconds after the lead-in
        double gainDb; // relative to the kit's recording
    };
    struct Case {
        const char* name;
        std::vector<Snap> snaps;
        std::vector<int> counts;
    };
    const Case cases[] = {
        {"a loud snap, then two 12 dB softer 0.2 s apart", {{0, 0}, {0.2, -12}, {0.4, -12}}, {3}},
        {"two snaps 0.3 s apart", {{0, 0}, {0.3, 0}}, {2}},
        {"a snap and another 0.5 s later", {{0, 0}, {0.5, 0}}, {1, 1}},
        {"four snaps 0.3 s apart", {{0, 0}, {0.3, 0}, {0.6, 0}, {0.9, 0}}, {4}},
    };
    constexpr double leadSeconds = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList mix = {"-m"};
        for (std::size_t k = 0; k < c.snaps.size(); ++k) {
            const QString one = path(QStringLiteral("snap-%1.wav").arg(k));
            ASSERT_TRUE(run("sox", {kitFile("Fingersnap-Med"), "-r", "44100", "-c", "1", "-b", "16",
                                    one, "gain", QString::number(c.snaps[k].gainDb), "pad",
                                    QString::number(leadSeconds + c.snaps[k].at), "1.5"}));
            mix << "-v"
                << "1" << one;
        }
        mix << path("gesture.wav");
        ASSERT_TRUE(run("sox", mix));
        EXPECT_EQ(detectedCounts(path("gesture.wav")), c.counts);
    }
}

TEST_F(SnapClassifierFiles, ASingleSnapIsOneGesture) {
    EXPECT_EQ(detectedCounts(snapRecording("single.wav", "Med", false)), std::vector<int>{1});
}

TEST_F(SnapClassifierFiles, TheSameDoubleSnapCountsTheSameInAnyFormat) {
    const QString original = snapRecording("double.wav", "Med", true);
    struct Case {
        const char* name;
        QStringList format;  // sox output options
        QStringList effects; // sox effects
    };
    const std::vector<Case> cases = {
        {"44.1 kHz mono", {}, {}},
        {"8 kHz", {"-r", "8000"}, {}},
        {"11.025 kHz", {"-r", "11025"}, {}},
        {"16 kHz", {"-r", "16000"}, {}},
        {"48 kHz", {"-r", "48000"}, {}},
        {"48 kHz stereo", {"-r", "48000", "-c", "2"}, {}},
        {"-35 dBFS peak", {}, {"gain", "-32"}},
        {"DC offset", {}, {"dcshift", "0.05"}},
        {"clipped", {}, {"gain", "12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString variant = path("variant.wav");
        ASSERT_TRUE(run("sox", QStringList{original} << c.format << variant << c.effects));
        EXPECT_EQ(detectedCounts(variant), std::vector<int>{2});
    }
}

// --- The frame clock and the format ----------------------------------------------------------

TEST(SnapClassifier, OneWindowOfHalfASecondEveryEighthOnTheGivenClock) {
    constexpr double rate = 44100;
    SnapClassifier classifier({rate, 2, true, false});
    std::vector<SoundClassifier::Result> results;
    classifier.setHandlers([&](const SoundClassifier::Result& r) { results.push_back(r); },
                           [](const QString&) { ADD_FAILURE(); });
    AudioBuffer buffer;
    buffer.sampleRate = rate;
    buffer.channelCount = 2;
    buffer.frameLength = 1000;
    buffer.samples.assign(2000, 0.01f); // a steady offset: nothing to hear
    const std::int64_t first = 44100;   // the clock does not start at 0
    for (std::int64_t position = first; position < first + 2 * 44100; position += 1000) {
        classifier.analyze(buffer, position);
    }
    // 2.0 s of audio (the last partial buffer included: 89 buffers, 2.018 s).
    ASSERT_EQ(results.size(), 13u);
    for (std::size_t k = 0; k < results.size(); ++k) {
        EXPECT_NEAR(results[k].start, 1.0 + 0.125 * static_cast<double>(k), 1.0 / rate);
        EXPECT_NEAR(results[k].duration, 0.5, 1.0 / rate);
        ASSERT_EQ(results[k].classifications.size(), 1u);
        EXPECT_EQ(results[k].classifications[0].identifier, "finger_snapping");
        EXPECT_EQ(results[k].classifications[0].confidence, 0.0);
    }
}

TEST(SnapClassifier, AFormatItCannotAnalyseFailsOnceAndDeliversNothing) {
    SnapClassifier classifier({4000, 1, true, false});
    int results = 0;
    std::vector<QString> failures;
    classifier.setHandlers([&](const SoundClassifier::Result&) { ++results; },
                           [&](const QString& message) { failures.push_back(message); });
    AudioBuffer buffer;
    buffer.sampleRate = 4000;
    buffer.channelCount = 1;
    buffer.frameLength = 4000;
    buffer.samples.assign(4000, 0.0f);
    classifier.analyze(buffer, 0);
    classifier.analyze(buffer, 4000);
    EXPECT_EQ(results, 0);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_FALSE(failures[0].isEmpty());
}

} // namespace
} // namespace kestrola
