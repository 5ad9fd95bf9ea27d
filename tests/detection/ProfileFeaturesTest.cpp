// The profile's features and its stored form, without the classifier: fine bands of known
// signals at several rates, and a profile that cannot be read being set aside.
#include "detection/SnapFeatures.h"
#include "detection/SnapProfile.h"
#include "detection/SnapProfileStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kestrola {
namespace {

// The profile features of a steady tone at `hz`, sampled at `rate`.
ProfileFeatures toneFeatures(double rate, double hz) {
    SnapFeatureExtractor extractor(rate);
    std::vector<float> samples(1 << 16);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * hz * i / rate));
    // The envelope is the same flat array for all three pointers, whatever the tone, so the
    // frequency reaches compute() only through the samples.
    std::vector<float> envelope(1 << 10, 1e-6f);
    const SnapFeatureExtractor::Envelope e{envelope.data(), envelope.data(), envelope.data(),
                                           static_cast<std::int64_t>(envelope.size()) - 1};
    const SnapFeatureExtractor::Samples s{samples.data(),
                                          static_cast<std::int64_t>(samples.size()) - 1};
    ProfileFeatures profile;
    // The peak is given in blocks, not samples. It lies at about sample 20000 of 65536, which
    // leaves plenty of tone on both sides of it.
    const std::int64_t peakBlock = 20000 / extractor.blockLength();
    const SnapFeatures features = extractor.compute(e, s, peakBlock, &profile);
    // A profile's values begin with the plain snap features in the same order. loudestBand() and
    // the index arithmetic in the tests below rely on that prefix.
    for (int i = 0; i < SnapFeatures::count; ++i)
        EXPECT_EQ(profile.values[i], features.values[i]);
    return profile;
}

// Returns a band number relative to its own group: offset 0 picks the first group of fine bands,
// offset bandCount the late group stored right after it. On a tie the lowest band wins.
int loudestBand(const ProfileFeatures& f, int offset) {
    const auto* first = f.values.data() + SnapFeatures::count + offset;
    return static_cast<int>(std::max_element(first, first + ProfileFeatures::bandCount) - first);
}

TEST(ProfileFeatures, FineBandsFollowTheToneAtEveryRateAndReadEmptyAboveHalfTheRate) {
    // Band b spans 300·25^(b/24) … 300·25^((b+1)/24) Hz.
    struct Case {
        double hz;
        int band;
    };
    // The band is the whole part of 24·ln(hz/300)/ln 25: 1000 Hz gives 8.98, 2500 Hz 15.8 and 3500
    // Hz 18.3. All three tones stay below 4 kHz, half the lowest rate, so each rate can carry
    // them.
    for (const Case& c : {Case{1000, 8}, Case{2500, 15}, Case{3500, 18}}) {
        for (double rate : {8000.0, 16000.0, 44100.0, 48000.0}) {
            SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << rate);
            const ProfileFeatures f = toneFeatures(rate, c.hz);
            EXPECT_EQ(loudestBand(f, 0), c.band);
            EXPECT_EQ(loudestBand(f, ProfileFeatures::bandCount), c.band);
            EXPECT_GT(f.values[SnapFeatures::count + c.band], -3.0f); // most of the energy
        }
    }
    // At 8 kHz nothing lies above 4 kHz: the bands there (from band 19, 4.3 kHz) are empty.
    const ProfileFeatures low = toneFeatures(8000, 1000);
    // The comparison is exact: an empty band must hold the fixed value -80, not merely something
    // low.
    for (int b = 19; b < ProfileFeatures::bandCount; ++b)
        EXPECT_EQ(low.values[SnapFeatures::count + b], -80.0f) << b;
    // Gain does not move them.
    const ProfileFeatures a = toneFeatures(48000, 2500);
    // The first and last names pin the layout: fine bands start right after the snap features, and
    // late band 23 closes the array.
    EXPECT_EQ(ProfileFeatures::names()[SnapFeatures::count], std::string("band24_00_db"));
    EXPECT_EQ(ProfileFeatures::names()[ProfileFeatures::count - 1], std::string("late24_23_db"));
    EXPECT_GT(a.values[SnapFeatures::count + 15], a.values[SnapFeatures::count + 10] + 20);
}

// A model simple enough to work out by hand: every mean is 1.5 and the factor is 2 on the
// diagonal. The sample counts differ, 3 positives and 1 negative, so a mix-up of the two lists
// would show.
SnapProfile smallProfile() {
    SnapProfile p;
    SnapProfile::Model m;
    m.rate = 16000;
    m.boundary = 40;
    m.mean.assign(SnapProfile::dimensions, 1.5);
    m.factor.assign(SnapProfile::dimensions * SnapProfile::dimensions, 0.0);
    for (int i = 0; i < SnapProfile::dimensions; ++i)
        m.factor[i * SnapProfile::dimensions + i] = 2.0;
    SnapProfile::Sample s{};
    s.fill(-12.34f);
    m.positives.assign(3, s);
    m.negatives.assign(1, s);
    p.models.push_back(m);
    return p;
}

TEST(SnapProfileStore, WritesAndReadsAProfileAndSetsAsideOneThatCannotBeUsed) {
    QTemporaryDir home;
    const QString path = home.filePath("kestrola/snap-profile.json");
    // The kestrola folder does not exist yet in the fresh temporary directory, so saving has to
    // create it.
    ASSERT_EQ(profileStore::save(path, smallProfile()), std::nullopt);
    const profileStore::Loaded loaded = profileStore::load(path);
    ASSERT_TRUE(loaded.profile);
    EXPECT_EQ(loaded.message, std::nullopt);
    ASSERT_EQ(loaded.profile->models.size(), 1u);
    EXPECT_EQ(loaded.profile->models[0].positives.size(), 3u);
    EXPECT_FLOAT_EQ(loaded.profile->models[0].negatives[0][5], -12.34f);
    ProfileFeatures atMean;
    atMean.values.fill(1.5f);
    EXPECT_FLOAT_EQ(loaded.profile->models[0].confidence(atMean), 1.0f);
    // One value is off its mean by 2·√40, about 12.65. Divided by the factor 2 and squared, that
    // is 40, the model's boundary.
    atMean.values[0] = 1.5f + 2 * std::sqrt(40.0f); // exactly on the boundary
    EXPECT_NEAR(loaded.profile->models[0].confidence(atMean), SnapProfile::boundaryConfidence,
                1e-5);

    struct Case {
        const char* what;
        QByteArray contents;
    };
    const QByteArray good = smallProfile().toJson();
    QByteArray old = good;
    // The replacement needs this exact spelling in the JSON. If it were not found, the contents
    // would remain a good profile and the check for no profile below would fail.
    old.replace("\"format\":" + QByteArray::number(SnapProfile::formatVersion), "\"format\":0");
    QByteArray otherSet = good;
    otherSet.replace(ProfileFeatures::setIdentifier, "snap30-v0");
    for (const Case& c : {Case{"cut short", good.left(good.size() / 2)}, Case{"old", old},
                          Case{"other features", otherSet}, Case{"empty", QByteArray()}}) {
        SCOPED_TRACE(c.what);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.contents);
        // Closing flushes the bytes to disk before load() opens the same path.
        file.close();
        const profileStore::Loaded bad = profileStore::load(path);
        EXPECT_FALSE(bad.profile);
        EXPECT_EQ(bad.message, profileStore::setAsideMessage());
        EXPECT_FALSE(QFile::exists(path));
        // Setting aside must keep the user's data: the file moves to a new name beside the old one
        // with its bytes unchanged.
        QFile kept(bad.setAsidePath);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.contents);
        EXPECT_TRUE(bad.setAsidePath.startsWith(path + ".unusable-"));
        // With the bad file out of the way, a second load finds nothing. A missing profile is a
        // normal state and gives no message, so the user is told only once.
        const profileStore::Loaded none = profileStore::load(path);
        EXPECT_FALSE(none.profile);
        EXPECT_EQ(none.message, std::nullopt);
    }
}

// The variable belongs to the whole process, so later tests would see a value left behind. EXPECT,
// unlike ASSERT, lets a failed check still reach the last line.
TEST(SnapProfileStore, FollowsXdgDataHomeAndIgnoresARelativeOne) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(profileStore::defaultPath(), "/data/home/kestrola/snap-profile.json");
    qputenv("XDG_DATA_HOME", "relative/place");
    EXPECT_EQ(profileStore::defaultPath(),
              QDir::homePath() + "/.local/share/kestrola/snap-profile.json");
    qputenv("XDG_DATA_HOME", saved);
}

} // namespace
} // namespace kestrola
