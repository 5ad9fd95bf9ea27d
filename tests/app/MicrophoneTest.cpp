// The microphone choice with a real sound server: a chosen microphone that goes away while
// listening, or is gone at start, has the default one listen in its place, said on screen, and
// the meter shows the default one is heard. Screenshots of the panel with the choice and the
// level, and of About Kestrola, in the light and the dark palette, saved in the build folder.

#include "support/LiveControllerFixture.h"
#include "support/SnapRecordings.h"
#include "support/Wait.h"

#include "platform/linux/PulseAudioSources.h"
#include "ui/AboutWindow.h"
#include "ui/Controls.h"
#include "ui/DarkPalette.h"
#include "ui/ScreenFit.h"
#include "ui/SnapMenu.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrola::test {
namespace {

const QString spareName = QStringLiteral("sparemic");
const QString spareDescription = QStringLiteral("Spare-Microphone");

bool offers(const Controller& c, const QString& name) {
    const std::vector<AudioSource>& all = c.microphones();
    return std::any_of(all.begin(), all.end(),
                       [&](const AudioSource& s) { return s.name == name; });
}

class MicrophoneTest : public LiveControllerFixture {
protected:
    static void SetUpTestSuite() {
        startSuite([] {
            return sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                        QStringLiteral("-c"), QStringLiteral("2"), tone(), QStringLiteral("synth"),
                        QStringLiteral("4"), QStringLiteral("sine"), QStringLiteral("1000"),
                        QStringLiteral("vol"), QStringLiteral("0.5")});
        });
    }
    static QString tone() { return sound(QStringLiteral("tone.wav")); }

    void TearDown() override { removeSpare(); }

    // A second microphone, hearing a sink of its own.
    bool addSpare() {
        const QString sink =
            session->loadModule(QStringLiteral("module-null-sink"),
                                {QStringLiteral("sink_name=spare"), QStringLiteral("rate=48000")});
        const QString source = session->loadModule(
            QStringLiteral("module-virtual-source"),
            {QStringLiteral("source_name=") + spareName, QStringLiteral("master=spare.monitor"),
             QStringLiteral("source_properties=device.description=") + spareDescription});
        modules = {source, sink};
        return !sink.isEmpty() && !source.isEmpty();
    }
    void removeSpare() {
        for (const QString& index : modules) {
            if (!index.isEmpty()) {
                session->pactl({QStringLiteral("unload-module"), index});
            }
        }
        modules.clear();
    }

    Controller::Services microphoneServices() {
        Controller::Services s = services();
        s.audioSources = &sources;
        s.reconnectWait = std::chrono::milliseconds(50);
        return s;
    }

    // Plays the tone into the default microphone until it ends or the object goes.
    struct Playing {
        QProcess paplay;
        explicit Playing(const QString& file) { paplay.start(QStringLiteral("paplay"), {file}); }
        ~Playing() {
            paplay.kill();
            paplay.waitForFinished();
        }
    };

    PulseAudioSources sources;
    QStringList modules;
};

TEST_F(MicrophoneTest, TheDefaultListensWhenTheChosenMicrophoneIsGone) {
    ASSERT_TRUE(addSpare());
    {
        Controller c(microphoneServices());
        ASSERT_TRUE(waitFor([&] { return offers(c, spareName); }));
        EXPECT_FALSE(offers(c, QStringLiteral("spare.monitor")));
        c.setMicrophone(spareName);
        QCoro::waitFor(c.toggleListening());
        ASSERT_TRUE(c.listening());
        EXPECT_FALSE(c.microphoneFallback());
        EXPECT_EQ(c.status(), QStringLiteral("Listening for snaps"));

        // Unplugged while listening.
        removeSpare();
        ASSERT_TRUE(waitFor([&] { return c.microphoneFallback() && c.listener(); }))
            << c.status().toStdString();
        EXPECT_TRUE(waitFor([&] { return !offers(c, spareName); }));
        EXPECT_EQ(c.status(), Controller::fallbackText(spareDescription));
        ASSERT_TRUE(c.overlay());
        EXPECT_EQ(c.overlay()->text, Controller::fallbackText(spareDescription));
        // The default microphone is the one heard now.
        Playing playing(tone());
        EXPECT_TRUE(waitFor([&] { return c.inputLevel() > -12; })) << c.inputLevel();
        c.pause(QStringLiteral("Listening paused"));
    }

    // Gone at start: the choice read from the settings, the default listening.
    Controller again(microphoneServices());
    EXPECT_EQ(again.microphone(), spareName);
    QCoro::waitFor(again.toggleListening());
    ASSERT_TRUE(again.listening());
    EXPECT_TRUE(again.microphoneFallback());
    EXPECT_EQ(again.status(), Controller::fallbackText(spareName));
    again.pause(QStringLiteral("Listening paused"));
}

TEST_F(MicrophoneTest, ThePanelOffersTheMicrophonesAndShowsTheLevel) {
    ASSERT_TRUE(addSpare());
    Controller c(microphoneServices());
    ASSERT_TRUE(waitFor([&] { return offers(c, spareName); }));
    Controls panel(c, {});
    panel.open(QRect());
    ASSERT_TRUE(waitFor([&] { return panel.isVisible(); }));

    // "Default" first, then the sources by their descriptions; a pick is the choice.
    const SnapMenu::Menu& menu = panel.microphoneMenu()->menu();
    ASSERT_GE(menu.titles.size(), 3);
    EXPECT_EQ(menu.titles.front(), QStringLiteral("Default"));
    EXPECT_EQ(menu.selection, 0);
    EXPECT_TRUE(menu.titles.contains(spareDescription));
    EXPECT_FALSE(menu.titles.contains(QStringLiteral("spare.monitor")));
    panel.microphoneMenu()->pick(static_cast<int>(menu.titles.indexOf(spareDescription)));
    EXPECT_EQ(c.microphone(), spareName);
    EXPECT_EQ(panel.microphoneMenu()->menu().titles.at(panel.microphoneMenu()->menu().selection),
              spareDescription);
    panel.microphoneMenu()->pick(0);
    EXPECT_EQ(c.microphone(), QString());

    // The meter rests while not listening and rises while a tone plays.
    EXPECT_EQ(panel.levelMeter()->value(), panel.levelMeter()->minimum());
    QCoro::waitFor(c.toggleListening());
    ASSERT_TRUE(c.listening());
    Playing playing(tone());
    ASSERT_TRUE(waitFor([&] { return c.inputLevel() > -12; })) << c.inputLevel();
    EXPECT_GT(panel.levelMeter()->value(),
              (panel.levelMeter()->minimum() + panel.levelMeter()->maximum()) / 2);

    // Screenshots: the panel while the tone plays, and About Kestrola.
    AboutWindow about({dir.filePath(QStringLiteral("settings.json")),
                       dir.filePath(QStringLiteral("data/kestrola/snap-profile.json"))});
    EXPECT_EQ(about.versionText()->text(), QStringLiteral("Version " KESTROLA_VERSION));
    EXPECT_TRUE(about.licence()->text().contains(QStringLiteral("GPL-3.0-or-later")));
    EXPECT_TRUE(about.placesText()->text().contains(QStringLiteral("settings.json")));
    EXPECT_TRUE(about.placesText()->text().contains(QStringLiteral("snap-profile.json")));
    about.show();
    ASSERT_TRUE(waitFor([&] { return about.isVisible(); }));
    const QRect area = screenfit::availableFor(&about);
    EXPECT_TRUE(area.contains(about.geometry()));

    const QPalette light = QApplication::palette();
    for (const auto& [look, palette] : {std::pair{QStringLiteral("light"), light},
                                        std::pair{QStringLiteral("dark"), darkPalette()}}) {
        QApplication::setPalette(palette);
        QApplication::processEvents();
        // The quieter texts of About still read on its background.
        for (const QLabel* label : {about.versionText(), about.libraryList(), about.placesText()}) {
            EXPECT_GE(windowstyle::contrast(label->palette().color(QPalette::WindowText),
                                            about.palette().color(QPalette::Window)),
                      windowstyle::minimumContrast)
                << look.toStdString() << " " << label->text().left(20).toStdString();
        }
        const QString shot =
            QStringLiteral(KESTROLA_SHOTS_DIR "/microphone-panel-%1.png").arg(look);
        EXPECT_TRUE(panel.grab().save(shot)) << shot.toStdString();
        const QString aboutShot = QStringLiteral(KESTROLA_SHOTS_DIR "/about-%1.png").arg(look);
        EXPECT_TRUE(about.grab().save(aboutShot)) << aboutShot.toStdString();
    }
    QApplication::setPalette(light);
    c.pause(QStringLiteral("Listening paused"));
    EXPECT_EQ(panel.levelMeter()->value(), panel.levelMeter()->minimum());
}

} // namespace
} // namespace kestrola::test
