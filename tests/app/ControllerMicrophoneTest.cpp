// The microphone choice and the input level, driven through fakes: the choice kept in the
// settings, the default microphone standing in for a chosen one that is gone (at start, or while
// listening) and the chosen one taken up again when it is back, and the level following the
// sound.

#include "ControllerTestSupport.h"

#include "platform/fake/FakeAudioSources.h"

#include <cmath>
#include <memory>
#include <thread>

namespace kestrola::test {
namespace {

const AudioSource headset{QStringLiteral("usb-headset"), QStringLiteral("USB Headset Mono")};
const AudioSource builtIn{QStringLiteral("built-in"), QStringLiteral("Built-in Audio Analog")};

class ControllerMicrophoneTest : public ControllerFixture {
protected:
    // A controller that chooses from `microphones`, on the fixture's store.
    std::unique_ptr<Controller> make() {
        Controller::Services s = services();
        s.audioSources = &microphones;
        s.reconnectWait = std::chrono::milliseconds(10);
        return std::make_unique<Controller>(std::move(s));
    }

    // As the sound server would: the list changes on a thread of its own.
    void setSources(std::vector<AudioSource> sources) {
        std::thread([&] { microphones.set(std::move(sources)); }).join();
    }
    // The same, and waits until `c` has taken the news in.
    void setSources(Controller& c, const std::vector<AudioSource>& sources) {
        setSources(sources);
        ASSERT_TRUE(waitFor([&] { return c.microphones() == sources; }));
    }

    // `seconds` of a 1 kHz tone of `amplitude` (0 is silence) into the running microphone.
    void play(double amplitude, double seconds) {
        constexpr double rate = 48000;
        constexpr std::int64_t frames = 1024;
        for (std::int64_t done = 0; done < static_cast<std::int64_t>(seconds * rate);
             done += frames) {
            auto buffer = std::make_shared<AudioBuffer>();
            buffer->sampleRate = rate;
            buffer->channelCount = 1;
            buffer->frameLength = frames;
            buffer->samples.resize(frames);
            for (std::int64_t i = 0; i < frames; ++i) {
                buffer->samples[static_cast<std::size_t>(i)] = static_cast<float>(
                    amplitude * std::sin(2 * M_PI * 1000 * static_cast<double>(done + i) / rate));
            }
            ASSERT_TRUE(inputs.back()->push(buffer));
        }
    }

    FakeAudioSources microphones{{builtIn, headset}};
};

TEST_F(ControllerMicrophoneTest, TheChoiceIsKeptInTheSettingsByName) {
    {
        std::unique_ptr<Controller> c = make();
        // A settings file from before the choice existed: the default microphone.
        EXPECT_EQ(c->microphone(), QString());
        EXPECT_EQ(c->microphones(), (std::vector<AudioSource>{builtIn, headset}));
        c->setMicrophone(headset.name);
        EXPECT_EQ(store.string(QString::fromLatin1(Controller::microphoneKey)), headset.name);
    }
    std::unique_ptr<Controller> again = make();
    EXPECT_EQ(again->microphone(), headset.name);
    EXPECT_TRUE(again->startupNote().isEmpty()) << again->startupNote().toStdString();
    QCoro::waitFor(again->toggleListening());
    ASSERT_TRUE(again->listening());
    EXPECT_EQ(inputSources, std::vector<QString>{headset.name});

    // Back to the default while listening: heard through it at once.
    again->setMicrophone(QString());
    EXPECT_TRUE(again->listening());
    EXPECT_EQ(inputSources, (std::vector<QString>{headset.name, QString()}));
    EXPECT_FALSE(inputs.front()->isRunning());
    EXPECT_TRUE(inputs.back()->isRunning());
    again.reset();

    // A value of another type is no name: the default, and start says it was dropped.
    store.setObject(QString::fromLatin1(Controller::microphoneKey), PreferenceValue(3.0));
    std::unique_ptr<Controller> odd = make();
    EXPECT_EQ(odd->microphone(), QString());
    EXPECT_FALSE(odd->startupNote().isEmpty());
}

TEST_F(ControllerMicrophoneTest, TheDefaultStandsInForAChosenMicrophoneThatIsGone) {
    struct Case {
        const char* name;
        bool goneAtStart; // else it goes while listening
    };
    for (const Case& test : {Case{"gone at start", true}, Case{"gone while listening", false}}) {
        SCOPED_TRACE(test.name);
        inputs.clear();
        inputSources.clear();
        goneSources.clear();
        microphones.set({builtIn, headset});
        store.setObject(QString::fromLatin1(Controller::microphoneKey),
                        PreferenceValue(headset.name));
        std::unique_ptr<Controller> c = make();
        if (test.goneAtStart) {
            goneSources.insert(headset.name);
            setSources(*c, {builtIn});
            QCoro::waitFor(c->toggleListening());
        } else {
            QCoro::waitFor(c->toggleListening());
            ASSERT_EQ(inputSources, std::vector<QString>{headset.name});
            goneSources.insert(headset.name);
            setSources(*c, {builtIn});
            // The input says its source went away.
            std::thread([input = inputs.back()] {
                input->changeConfiguration(AudioInput::Cause::source);
            }).join();
        }
        ASSERT_TRUE(waitFor([&] { return c->microphoneFallback() && c->listener(); }));
        EXPECT_TRUE(c->listening());
        EXPECT_EQ(inputSources.back(), QString());
        EXPECT_TRUE(inputs.back()->isRunning());
        // Said once, in one line, on screen; the choice itself stays.
        const QString said = Controller::fallbackText(headset.description);
        EXPECT_EQ(c->status(), said);
        ASSERT_TRUE(c->overlay());
        EXPECT_EQ(c->overlay()->text, said);
        EXPECT_FALSE(said.contains(u'\n'));
        EXPECT_EQ(c->microphone(), headset.name);
        EXPECT_EQ(store.string(QString::fromLatin1(Controller::microphoneKey)), headset.name);

        // Another change of the default microphone meanwhile: listening goes on, unsaid.
        const std::size_t before = inputs.size();
        std::thread([input = inputs.back()] {
            input->changeConfiguration(AudioInput::Cause::source);
        }).join();
        ASSERT_TRUE(waitFor([&] { return inputs.size() >= before + 2 && c->listener(); }));
        EXPECT_EQ(c->status(), QStringLiteral("Listening for snaps"));
        EXPECT_TRUE(c->microphoneFallback());

        // Plugged in again: listened to at once.
        goneSources.clear();
        setSources(*c, {builtIn, headset});
        ASSERT_TRUE(waitFor([&] { return !c->microphoneFallback(); }));
        EXPECT_EQ(inputSources.back(), headset.name);
        EXPECT_TRUE(inputs.back()->isRunning());
        EXPECT_TRUE(c->listening());
    }
}

TEST_F(ControllerMicrophoneTest, AListedMicrophoneThatDoesNotStartIsNotTriedAtEveryChange) {
    store.setObject(QString::fromLatin1(Controller::microphoneKey), PreferenceValue(headset.name));
    goneSources.insert(headset.name);
    std::unique_ptr<Controller> c = make();
    QCoro::waitFor(c->toggleListening());
    ASSERT_TRUE(c->microphoneFallback());
    ASSERT_TRUE(c->listening());
    const std::size_t made = inputs.size();
    // News of the sources (listening itself changes a source's state) while the chosen one is
    // listed all along.
    setSources({builtIn, headset});
    setSources({headset, builtIn});
    // What must not happen is after a wait: the news gathered and read, no listener made again.
    QTest::qWait(300);
    EXPECT_EQ(inputs.size(), made);
    EXPECT_TRUE(inputs.back()->isRunning());
    EXPECT_EQ(c->microphones(), (std::vector<AudioSource>{headset, builtIn}));
}

TEST_F(ControllerMicrophoneTest, TheInputLevelMovesWithSoundAndRestsOnSilence) {
    std::unique_ptr<Controller> c = make();
    EXPECT_EQ(c->inputLevel(), Listener::levelFloor);
    QCoro::waitFor(c->toggleListening());
    ASSERT_TRUE(c->listening());

    // A tone peaking at half of full scale: -6 dB.
    play(0.5, 0.5);
    ASSERT_TRUE(waitFor([&] { return c->inputLevel() > -10; })) << "level " << c->inputLevel();
    EXPECT_NEAR(c->inputLevel(), 20 * std::log10(0.5), 0.5);
    // A quiet one: about -40 dB.
    play(0.01, 0.5);
    ASSERT_TRUE(waitFor([&] { return c->inputLevel() < -30; })) << "level " << c->inputLevel();
    EXPECT_NEAR(c->inputLevel(), -40, 0.5);
    play(0, 0.5);
    ASSERT_TRUE(waitFor([&] { return c->inputLevel() == Listener::levelFloor; }))
        << "level " << c->inputLevel();

    // Not listening: the meter rests.
    play(0.5, 0.5);
    ASSERT_TRUE(waitFor([&] { return c->inputLevel() > -10; }));
    c->pause(QStringLiteral("Listening paused"));
    EXPECT_EQ(c->inputLevel(), Listener::levelFloor);
}

} // namespace
} // namespace kestrola::test
