// Learning from mistakes as the panel's buttons drive it, with a real sound server and
// classifier: a sound that fired a gesture and was marked "Not a snap" fires no more while the
// kit's snap still does, with a taught profile and without one; a sound that scored below the
// threshold and was marked as a missed snap counts from then on; the panel lists the last ten
// gestures, each with its button, and still opens beside its icon (screenshots in the light and
// the dark palette are saved in the build folder).

#include "support/LiveControllerFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/SnapRecordings.h"
#include "support/Wait.h"

#include "detection/NegativeBank.h"
#include "detection/SnapProfileStore.h"
#include "detection/SnapTeacher.h"
#include "platform/linux/AudioFile.h"
#include "ui/Controls.h"
#include "ui/DarkPalette.h"
#include "ui/PopoverPlacement.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace kestrola::test {
namespace {

class LearningTest : public LiveControllerFixture {
protected:
    static void SetUpTestSuite() {
        startSuite([] {
            const QString kit = handKitFolder() + QStringLiteral("/");
            return writeSnaps(sound(QStringLiteral("ten-snaps.wav")), 10, 0.8, 0.5, 1.0) &&
                   writeSnaps(sound(QStringLiteral("double-snap.wav")), 2, 0.054, 0.5, 1.5) &&
                   alone(QStringLiteral("clave"), kit + QStringLiteral("Clave-Hard.wav"), {}) &&
                   // A duller, lower click than a snap, which the general model scores low but
                   // above 0.02 (about 0.1 from the file, 0.04 and more played live).
                   alone(QStringLiteral("thud"), kit + QStringLiteral("Fingersnap-Hard.wav"),
                         {QStringLiteral("pitch"), QStringLiteral("-1200")});
        });
    }
    // `source` through the sox `effects` as `name`.wav, with quiet around it, and as
    // `name`-then-double.wav followed by the kit's double snap.
    static bool alone(const QString& name, const QString& source, const QStringList& effects) {
        const QStringList quiet = {QStringLiteral("-n"), QStringLiteral("-r"),
                                   QStringLiteral("48000"), QStringLiteral("-c"),
                                   QStringLiteral("1")};
        const QString lead = sound(QStringLiteral("lead.wav"));
        const QString tail = sound(QStringLiteral("tail.wav"));
        const QString one = sound(name + QStringLiteral("-one.wav"));
        return sox(quiet + QStringList{lead, QStringLiteral("trim"), QStringLiteral("0"),
                                       QStringLiteral("0.5")}) &&
               sox(quiet + QStringList{tail, QStringLiteral("trim"), QStringLiteral("0"),
                                       QStringLiteral("1.5")}) &&
               sox(QStringList{source, QStringLiteral("-r"), QStringLiteral("48000"),
                               QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                               QStringLiteral("16"), one} +
                   effects) &&
               sox({lead, one, tail, sound(name + QStringLiteral(".wav"))}) &&
               sox({lead, one, tail, sound(QStringLiteral("double-snap.wav")),
                    sound(name + QStringLiteral("-then-double.wav"))});
    }

    void SetUp() override {
        LiveControllerFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        environment.set("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    }

    // The profile `kestrola teach` would make from the kit's ten snaps.
    static std::optional<SnapProfile> taught() {
        AudioFile file;
        teaching::Audio audio;
        if (file.open(sound(QStringLiteral("ten-snaps.wav")))) {
            return std::nullopt;
        }
        audio.sampleRate = file.format().sampleRate;
        while (AudioBufferPtr b = file.read(4096)) {
            audio.mono.insert(audio.mono.end(), b->samples.begin(),
                              b->samples.begin() + b->frameLength);
        }
        QString why;
        std::optional<NegativeBank> bank = NegativeBank::load(NegativeBank::defaultPath(), &why);
        if (!bank) {
            return std::nullopt;
        }
        return teaching::fit({audio}, {teaching::findSnaps(audio)}, {}, *bank);
    }

    // Plays `file` and waits until the controller has heard `gestures` in all.
    bool hear(Controller& c, const QString& file, std::size_t gestures) {
        return session->play(file) &&
               waitFor([&] { return c.recentGestures().size() >= gestures; }, 20000);
    }

    ScopedEnvironment environment;
};

TEST_F(LearningTest, ASoundMarkedNotASnapFiresNoMoreWhileTheSnapStillDoes) {
    struct Case {
        const char* what;
        bool taught;
        const char* sound;
        double threshold; // low enough for the sound to fire
    };
    for (const Case& k :
         {Case{"no profile", false, "thud", 0.02}, Case{"taught profile", true, "thud", 0.02}}) {
        SCOPED_TRACE(k.what);
        QFile::remove(profileStore::defaultPath());
        Controller c(services());
        if (k.taught) {
            std::optional<SnapProfile> profile = taught();
            ASSERT_TRUE(profile);
            ASSERT_FALSE(c.adoptProfile(std::move(*profile)));
        }
        ASSERT_EQ(c.hasProfile(), k.taught);
        c.setThreshold(k.threshold);
        QCoro::waitFor(c.toggleListening());
        ASSERT_TRUE(c.listening());

        const QString name = QString::fromLatin1(k.sound);
        double best = 0;
        QObject::connect(&c, &Controller::scoreChanged, [&] { best = std::max(best, c.score()); });
        ASSERT_TRUE(hear(c, sound(name + QStringLiteral(".wav")), 1))
            << "the sound fired nothing; its best score " << best;
        ASSERT_EQ(c.recentGestures().size(), 1u);
        ASSERT_FALSE(c.recentGestures().front().transients.empty());
        c.markNotSnap(0);
        ASSERT_TRUE(waitFor([&] { return !c.learning(); }, 20000));
        ASSERT_TRUE(c.hasProfile());
        EXPECT_EQ(c.hasTaughtProfile(), k.taught);
        EXPECT_TRUE(profileStore::load(profileStore::defaultPath()).profile);
        ASSERT_TRUE(c.listening());

        // The same sound, then the double snap: only the double snap is a gesture.
        ASSERT_TRUE(hear(c, sound(name + QStringLiteral("-then-double.wav")), 2))
            << "the double snap fired nothing";
        EXPECT_TRUE(waitFor([&] { return c.recentGestures().front().count == 2; }, 5000));
        EXPECT_EQ(c.recentGestures().size(), 2u)
            << "the marked sound fired again: " << c.recentGestures().at(1).count << " then "
            << c.recentGestures().front().count;
        QCoro::waitFor(c.toggleListening());
    }
}

TEST_F(LearningTest, ASnapMarkedAsMissedCountsFromThenOn) {
    Controller c(services());
    ASSERT_FALSE(c.hasProfile());
    QCoro::waitFor(c.toggleListening());
    ASSERT_TRUE(c.listening());

    // The clave scores far below the threshold: no gesture, but heard.
    ASSERT_TRUE(session->play(sound(QStringLiteral("clave.wav"))));
    ASSERT_TRUE(waitFor([&] { return c.markMissedSnap(); }, 5000)) << "nothing to learn from";
    EXPECT_TRUE(c.recentGestures().empty());
    ASSERT_TRUE(waitFor([&] { return !c.learning(); }, 20000));
    ASSERT_TRUE(c.hasProfile());
    EXPECT_FALSE(c.hasTaughtProfile());
    ASSERT_TRUE(c.listening());

    ASSERT_TRUE(hear(c, sound(QStringLiteral("clave.wav")), 1)) << "the snap still misses";
    EXPECT_EQ(c.recentGestures().front().count, 1);
    QCoro::waitFor(c.toggleListening());
}

TEST_F(LearningTest, ThePanelListsTheLastTenGesturesEachWithItsButton) {
    Controller c(services());
    QCoro::waitFor(c.toggleListening());
    ASSERT_TRUE(c.listening());
    // Ten single snaps, then a double: ten are kept, the newest first.
    ASSERT_TRUE(hear(c, sound(QStringLiteral("ten-snaps.wav")), 10));
    ASSERT_TRUE(session->play(sound(QStringLiteral("double-snap.wav"))));
    ASSERT_TRUE(waitFor([&] { return c.recentGestures().front().count == 2; }, 20000));
    ASSERT_EQ(c.recentGestures().size(), Controller::keptGestures);
    QCoro::waitFor(c.toggleListening());

    Controls panel(c, {});
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    const QRect icon(screen.right() - 30, screen.top(), 24, 24);
    panel.open(icon);
    ASSERT_TRUE(waitFor([&] { return panel.isShown(); }));
    for (std::size_t i = 0; i < Controller::keptGestures; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(panel.recentText(i)->isVisibleTo(&panel));
        EXPECT_TRUE(panel.recentText(i)->text().contains(
            Controller::gestureLabel(c.recentGestures()[i].count)));
        EXPECT_TRUE(panel.notSnapButton(i)->isVisibleTo(&panel));
        EXPECT_TRUE(panel.notSnapButton(i)->isEnabled());
    }
    EXPECT_TRUE(panel.recentText(0)->text().contains(QStringLiteral("Double snap")));
    EXPECT_TRUE(panel.missedButton()->isEnabled());
    // Below the icon, whole, on this screen and on one 1000 px high.
    EXPECT_EQ(panel.geometry(), fitPopover(icon, panel.size(), screen, QCursor::pos()));
    EXPECT_GT(panel.geometry().top(), icon.bottom());
    EXPECT_TRUE(screen.contains(panel.geometry()));
    EXPECT_LE(panel.height(), 1000 - 2 * 8);

    const QPalette light = QApplication::palette();
    for (const auto& [look, palette] : {std::pair{QStringLiteral("light"), light},
                                        std::pair{QStringLiteral("dark"), darkPalette()}}) {
        QApplication::setPalette(palette);
        QApplication::processEvents();
        const QString path = QStringLiteral(KESTROLA_SHOTS_DIR "/recent-gestures-%1.png").arg(look);
        EXPECT_TRUE(panel.grab().save(path)) << path.toStdString();
    }
    QApplication::setPalette(light);

    // "Not a snap" on the newest marks its line.
    panel.notSnapButton(0)->click();
    EXPECT_TRUE(panel.recentText(0)->text().contains(QStringLiteral("Marked: not a snap")));
    EXPECT_FALSE(panel.notSnapButton(0)->isEnabled());
    EXPECT_TRUE(waitFor([&] { return !c.learning(); }, 20000));
}

} // namespace
} // namespace kestrola::test
