// Personal snap profiles: taught from one generated hand, they hear that hand and not the kit's
// claps and knocks; a profile that cannot be used is set aside and the general model answers;
// `kestrola teach` refuses too few snaps and writes a profile `detect --profile` uses.
#include "detection/NegativeBank.h"
#include "detection/OfflineDetection.h"
#include "detection/SnapClassifier.h"
#include "detection/SnapProfileStore.h"
#include "detection/SnapTeacher.h"
#include "platform/linux/AudioFile.h"
#include "support/KestrolaRun.h"
#include "support/SnapRecordings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

// The trailing slash is needed because the tests append file names such as "Fingersnap-Hard.wav"
// directly.
const QString kit = QStringLiteral("/usr/share/hydrogen/data/drumkits/Gimme A Hand 1.0/");
const QString python = QStringLiteral("/usr/bin/python3");

using Outcome = test::ProgramRun;

// `kestrola` with its own snap profile under `dataHome`, when given.
Outcome kestrola(const QStringList& args, const QString& dataHome = {}) {
    // Starting from the test run's own environment keeps variables such as PATH for the child. An
    // empty dataHome leaves XDG_DATA_HOME as inherited; a temporary folder gives the child a data
    // folder of its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!dataHome.isEmpty())
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return test::runKestrola(args, env, 60000);
}

// Takes frameLength samples from each block, which is the whole signal for the one-channel files
// that writeHand makes. A file that cannot be opened gives an empty recording, since open()
// returns a true value on failure.
teaching::Audio readMono(const QString& path) {
    AudioFile file;
    teaching::Audio audio;
    if (file.open(path))
        return audio;
    audio.sampleRate = file.format().sampleRate;
    while (AudioBufferPtr b = file.read(4096))
        for (std::int64_t i = 0; i < b->frameLength; ++i)
            audio.mono.push_back(b->samples[static_cast<std::size_t>(i)]);
    return audio;
}

// Gesture counts heard in a recording, with the profile or (null) the general model.
std::vector<int> gestures(const QString& path, std::shared_ptr<const SnapProfile> profile) {
    // The -1 keeps an unreadable file apart from silence: an empty list here would satisfy the
    // tests that expect no gesture at all.
    AudioFile file;
    if (file.open(path))
        return {-1};
    std::vector<int> counts;
    // Pulls blocks of 1024 frames until the file ends, with a classifier built for the file's own
    // format. Reports that carry no count are skipped, so the result lists finished counts in the
    // order they came.
    runOfflineDetection(
        file.format(), [&file] { return file.read(1024); },
        [profile](const AudioFormat& f) -> std::unique_ptr<SoundClassifier> {
            return std::make_unique<SnapClassifier>(f, profile);
        },
        [&counts](const Listener::Report& r) {
            if (r.count)
                counts.push_back(*r.count);
        });
    return counts;
}

// One generated hand: `count` of its snaps, each with the small changes of a real person
// (±60 cents, ±3 dB, ±4 dB of tilt), `gap` seconds apart after 0.5 s of quiet, at `rate`.
bool writeHand(const QString& snap, const QString& target, int count, double gap, int rate,
               int variation) {
    QStringList parts;
    const QString lead = target + QStringLiteral(".lead.wav");
    if (!test::sox({"-n", "-r", "48000", "-c", "1", lead, "trim", "0", "0.5"}))
        return false;
    parts << lead;
    for (int i = 0; i < count; ++i) {
        // Shifting the index by `variation` picks other members of the same repeatable series, so
        // calls with different values get different changes without any random source.
        const int k = i + variation;
        const QString part = target + QStringLiteral(".%1.wav").arg(i);
        // The remainders keep each change within its range: -60 to 60 cents, -3 to 3 dB and -4 to
        // 4 dB. For k = 1 they give 37 - 60 = -23 cents, 5 - 3 = 2 dB and 3 - 4 = -1 dB of tilt.
        const QString cents = QString::number((k * 37) % 121 - 60);
        const QString db = QString::number((k * 5) % 7 - 3);
        const QString tilt = QString::number((k * 3) % 9 - 4);
        // The silence added is `gap` less 0.3 s, so onsets lie `gap` apart when the source sound
        // lasts 0.3 s: a gap of 1.0 adds 0.7 s and a gap of 0.3 adds none. A smaller gap would ask
        // sox for a negative pad. Each part ends up mono at 48 kHz because sox joins only files of
        // equal rate and channel count.
        if (!test::sox({snap, part, "pitch", cents, "gain", db, "treble", tilt, "3000", "pad", "0",
                        QString::number(gap - 0.3), "rate", "48000", "channels", "1"}))
            return false;
        parts << part;
    }
    // Three more copies of the lead put 1.5 s of quiet after the last part.
    parts << lead << lead << lead;
    QStringList args = parts;
    // Placed just before the target, -r applies to the output alone, so the joined sound is
    // resampled to `rate` only at this last step.
    args << "-r" << QString::number(rate) << target;
    return test::sox(args);
}

// Teaches one profile for the whole suite and shares it read-only. The recordings that tests write
// go into the same folder, so their file names must differ from one another and from the
// enrolment's.
class SnapProfileTest : public ::testing::Test {
protected:
    // Each step feeds the next: the generated snap, ten variants of it, their peaks, then the fit.
    // A failed assertion returns early and leaves `profile` null.
    static void SetUpTestSuite() {
        folder = new QTemporaryDir;
        const QString tools = QStringLiteral(KESTROLA_CLASSIFIER_TOOLS "/");
        QProcess p;
        // The fixed seed asks for the same hand on every run, and the script is expected to leave
        // it as snap-000.wav.
        p.start(python, {tools + "snap_synth.py", folder->path(), "--family", "crisp", "--count",
                         "1", "--seed", "7"});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
        hand = folder->filePath("snap-000.wav");
        enrolment = folder->filePath("enrol-10.wav");
        ASSERT_TRUE(writeHand(hand, enrolment, 10, 1.0, 48000, 0));

        QString why;
        const std::optional<NegativeBank> bank =
            NegativeBank::load(NegativeBank::defaultPath(), &why);
        ASSERT_TRUE(bank) << why.toStdString();
        const teaching::Audio audio = readMono(enrolment);
        const std::vector<double> peaks = teaching::findSnaps(audio);
        // Ten snaps were written, so any other number means a missed or false peak, and the fit
        // would learn from the wrong moments.
        ASSERT_EQ(peaks.size(), 10u);
        // Recordings and peak lists go in as parallel lists, here one of each. The bank supplies
        // the sounds that are not snaps.
        auto fitted = teaching::fit({audio}, {peaks}, {}, *bank);
        ASSERT_TRUE(fitted);
        profile = std::make_shared<const SnapProfile>(std::move(*fitted));
    }
    // Deleting the QTemporaryDir also removes the folder with every recording the suite wrote.
    static void TearDownTestSuite() {
        delete folder;
        profile.reset();
    }

    // Static, because googletest builds a new fixture object for each test while these must
    // outlive them all.
    static inline QTemporaryDir* folder = nullptr;
    static inline QString hand, enrolment;
    static inline std::shared_ptr<const SnapProfile> profile;
};

TEST_F(SnapProfileTest, HearsItsHandsDoubleSnapAndNotClapsOrKnocks) {
    ASSERT_TRUE(profile);
    struct Case {
        QString name;
        int rate;
        std::vector<int> counts;
    };
    // The profile was taught at 48 kHz; the second case plays the same double snap at 16 kHz and
    // must give the same count.
    for (const Case& c : {Case{"double", 48000, {2}}, Case{"double", 16000, {2}}}) {
        SCOPED_TRACE(c.rate);
        // Other variants of the hand than the ones it was taught.
        const QString path = folder->filePath(QStringLiteral("double-%1.wav").arg(c.rate));
        ASSERT_TRUE(writeHand(hand, path, 2, 0.3, c.rate, 5));
        EXPECT_EQ(gestures(path, profile), c.counts);
    }
    // These sounds get the same spacing as the double snap that is heard, so it is their sound and
    // not their rhythm that must keep them out.
    for (const char* name : {"HandClap-Hard", "HandClap-Soft", "Clave-Hard", "CajonSlaps-Hard",
                             "CajonThumps-Hard", "Cowbell-Hard"}) {
        SCOPED_TRACE(name);
        const QString path = folder->filePath(QStringLiteral("%1.wav").arg(name));
        ASSERT_TRUE(writeHand(kit + name + ".wav", path, 2, 0.3, 48000, 0));
        EXPECT_EQ(gestures(path, profile), std::vector<int>{});
    }
}

// Teaching adds a hand; it takes none away: the kit's snaps, which the general model hears, are
// still heard with a profile taught on another hand, and the profile alone would not hear them.
TEST_F(SnapProfileTest, KeepsHearingWhatTheGeneralModelHears) {
    const QString path = folder->filePath(QStringLiteral("kit-double.wav"));
    ASSERT_TRUE(writeHand(kit + "Fingersnap-Hard.wav", path, 2, 0.3, 48000, 0));
    // The general model must hear the pair first; otherwise the next check could not show that the
    // profile preserved anything.
    ASSERT_EQ(gestures(path, nullptr), std::vector<int>{2});
    EXPECT_EQ(gestures(path, profile), std::vector<int>{2});

    // Takes the highest confidence over every measured moment, so the bound holds for the
    // profile's best match in the recording and not just for its average.
    const teaching::Audio audio = readMono(path);
    float best = 0;
    for (const auto& t : teaching::measure(audio.mono, audio.sampleRate))
        best = std::max(best, SnapProfile::confidence(profile->modelsFor(48000), t.features));
    EXPECT_LT(best, 0.35f);
}

TEST_F(SnapProfileTest, KeepsItsScoresThroughTheStoredForm) {
    QString why;
    const auto loaded = SnapProfile::fromJson(profile->toJson(), &why);
    ASSERT_TRUE(loaded) << why.toStdString();
    EXPECT_LT(profile->toJson().size(), 1 << 20);
    // Equal counts are needed before the loop below uses one index for both model lists.
    ASSERT_EQ(loaded->models.size(), profile->models.size());
    const teaching::Audio audio = readMono(enrolment);
    const auto measured = teaching::measure(audio.mono, audio.sampleRate);
    // With nothing measured, the loops would compare nothing and the test would pass.
    ASSERT_FALSE(measured.empty());
    // Compares every model on every measured moment; the small tolerance leaves room for rounding
    // in the JSON numbers.
    for (std::size_t m = 0; m < profile->models.size(); ++m)
        for (const auto& t : measured)
            EXPECT_NEAR(loaded->models[m].confidence(t.features),
                        profile->models[m].confidence(t.features), 1e-6);
}

// The installed bank carries the talk that teaching lays under snaps; its stored form keeps
// it, an older bank without talk still reads, and a bank cut short anywhere is refused.
TEST(NegativeBankTest, KeepsItsTalkThroughTheStoredFormAndReadsAnOlderBank) {
    QString why;
    const std::optional<NegativeBank> bank = NegativeBank::load(NegativeBank::defaultPath(), &why);
    ASSERT_TRUE(bank) << why.toStdString();
    EXPECT_EQ(bank->speechRate, 16000);
    // More than 160,000 samples, which is over ten seconds at 16 kHz.
    EXPECT_GT(bank->speech.size(), 16000u * 10);

    const QByteArray stored = bank->serialise();
    const auto again = NegativeBank::parse(stored, &why);
    ASSERT_TRUE(again) << why.toStdString();
    ASSERT_EQ(again->speech.size(), bank->speech.size());
    // Checks every 997th sample to keep the loop short. The tolerance is one step of a 16-bit
    // sample scaled to ±1.
    for (std::size_t i = 0; i < bank->speech.size(); i += 997)
        EXPECT_NEAR(again->speech[i], bank->speech[i], 1.0 / 32767);

    // Version 1: the same sets, no talk after them.
    NegativeBank older = *bank;
    // Talk and rate are both cleared before serialising, so the talk section shrinks to its fixed
    // eight bytes at the very end, where they can be chopped off.
    older.speech.clear();
    older.speechRate = 0;
    QByteArray v1 = older.serialise();
    v1.chop(8); // the empty talk section: its rate and its count
    v1[4] = 1;  // the format version, little-endian after the four-byte magic
    const auto read = NegativeBank::parse(v1, &why);
    ASSERT_TRUE(read) << why.toStdString();
    EXPECT_TRUE(read->speech.empty());
    ASSERT_EQ(read->sets.size(), bank->sets.size());
    EXPECT_EQ(read->sets[0].samples.size(), bank->sets[0].samples.size());

    for (const qsizetype cut : {stored.size() - 2, stored.size() - 1000, stored.size() / 2})
        EXPECT_FALSE(NegativeBank::parse(stored.left(cut), &why)) << cut;
    // Surplus bytes are refused as well, so a bank must end exactly where its contents do.
    EXPECT_FALSE(NegativeBank::parse(stored + QByteArray(2, '\0'), &why));
}

TEST_F(SnapProfileTest, AnUnusableProfileIsSetAsideAndTheGeneralModelAnswers) {
    const QString snaps = folder->filePath("kit-snaps.wav");
    ASSERT_TRUE(test::writeSnaps(snaps, 2, 0.3, 0.5, 1.5));
    // The reference answer: --generic asks for the general model, and each case below must print
    // exactly the same output.
    const Outcome generic = kestrola({"detect", "--generic", snaps});
    ASSERT_EQ(generic.exitCode, 0);
    QByteArray otherSet = profile->toJson();
    otherSet.replace(ProfileFeatures::setIdentifier, "snap30-bands12-v0");
    QByteArray oldVersion = profile->toJson();
    oldVersion.replace("\"format\":" + QByteArray::number(SnapProfile::formatVersion),
                       "\"format\":0");
    // replace() changes nothing when the text is not found, for instance if the JSON had a space
    // after the colon; this makes sure the version really was altered.
    ASSERT_NE(oldVersion, profile->toJson());
    struct Case {
        const char* what;
        QByteArray contents;
    };
    for (const Case& c : {Case{"damaged", profile->toJson().left(5000)},
                          Case{"old version", oldVersion}, Case{"other features", otherSet}}) {
        SCOPED_TRACE(c.what);
        // A new home for each case keeps the file set aside by one case out of the count of the
        // next.
        QTemporaryDir home;
        const QString dir = home.filePath("kestrola");
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString path = dir + "/snap-profile.json";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.contents);
        // Closing flushes the contents to disk before the child process reads them.
        file.close();

        const Outcome r = kestrola({"detect", snaps}, home.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, generic.out);
        EXPECT_EQ(r.err.trimmed(), "kestrola: " + profileStore::setAsideMessage());
        EXPECT_FALSE(QFile::exists(path));
        const QStringList aside = QDir(dir).entryList({"snap-profile.json.unusable-*"});
        // The end of the name varies, hence the wildcard. Exactly one match, with its bytes
        // unchanged, shows that the user's file was kept and not rewritten.
        ASSERT_EQ(aside.size(), 1);
        QFile kept(dir + "/" + aside.front());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.contents);
        // Said once: the next start finds no profile and says nothing.
        EXPECT_EQ(kestrola({"detect", snaps}, home.path()).err, QString());
    }
}

TEST_F(SnapProfileTest, TeachRefusesTooFewSnapsAndWritesAProfileDetectUses) {
    const QString three = folder->filePath("enrol-3.wav");
    ASSERT_TRUE(writeHand(hand, three, 3, 1.0, 48000, 0));
    QTemporaryDir home;
    const Outcome refused = kestrola({"teach", three}, home.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.trimmed(), "kestrola: only 3 snaps were heard in " + three +
                                         "; snap about ten times, a second apart");
    // A refusal must leave nothing behind that a later `detect` could pick up.
    EXPECT_FALSE(QFile::exists(home.filePath("kestrola/snap-profile.json")));

    const Outcome taught = kestrola({"teach", enrolment}, home.path());
    ASSERT_EQ(taught.exitCode, 0) << taught.err.toStdString();
    const QString own = home.filePath("kestrola/snap-profile.json");
    EXPECT_EQ(taught.out, QStringLiteral("{\"snaps\": 10, \"output\": \"%1\"}\n").arg(own));
    ASSERT_TRUE(QFile::exists(own));

    const QString elsewhere = folder->filePath("other-profile.json");
    // Moving the profile out of the home leaves the default place empty, so the plain `detect`
    // below answers with the general model and only --profile can bring the taught one in.
    ASSERT_TRUE(QFile::rename(own, elsewhere));
    const QString twice = folder->filePath("twice.wav");
    ASSERT_TRUE(writeHand(hand, twice, 2, 0.3, 48000, 3));
    const Outcome generic = kestrola({"detect", "--scores", twice}, home.path());
    const Outcome taughtScores =
        kestrola({"detect", "--scores", "--profile", elsewhere, twice}, home.path());
    const Outcome heard = kestrola({"detect", "--profile", elsewhere, twice}, home.path());
    EXPECT_EQ(heard.out, "{\"snaps\": 2, \"time\": 1.500}\n");
    // The profile scored the windows, not the general model.
    EXPECT_NE(taughtScores.out, generic.out);
    // With no profile in the home there is nothing to set aside, so nothing is said.
    EXPECT_EQ(generic.err, QString());
}

} // namespace
} // namespace kestrola
