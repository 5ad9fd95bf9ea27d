// The microphones of a private PulseAudio server: listed without the monitors of its outputs,
// watched as they come and go, and a chosen one is the one recorded.

#include "platform/linux/PulseAudioSources.h"
#include "platform/linux/PulseAudioInput.h"
#include "support/PulseFixture.h"
#include "support/SnapRecordings.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kestrola {
namespace {

bool listed(const std::vector<AudioSource>& sources, const QString& name) {
    return std::any_of(sources.begin(), sources.end(),
                       [&](const AudioSource& s) { return s.name == name; });
}

// The energy a started input has heard so far.
struct Heard {
    std::mutex mutex;
    double energy = 0;

    AudioInput::BufferHandler onBuffer() {
        return [this](AudioBufferPtr b) {
            double sum = 0;
            for (const float x : b->samples) {
                sum += double(x) * x;
            }
            std::lock_guard lock(mutex);
            energy += sum;
        };
    }
    double now() {
        std::lock_guard lock(mutex);
        return energy;
    }
    // Waits until nothing more has been heard for `quietMs`: what was played has all come in.
    bool waitUntilQuiet(int quietMs = 300) {
        double last = -1;
        QElapsedTimer since;
        return test::waitFor(
            [&] {
                const double e = now();
                if (e != last) {
                    last = e;
                    since.start();
                }
                return since.elapsed() >= quietMs;
            },
            10000);
    }
};

class PulseAudioSourcesTest : public test::PulseFixture {
protected:
    static void SetUpTestSuite() {
        startSuite([] {
            return test::sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                              QStringLiteral("-c"), QStringLiteral("2"), tone(),
                              QStringLiteral("synth"), QStringLiteral("1.5"),
                              QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                              QStringLiteral("0.5")});
        });
    }
    static QString tone() { return sound(QStringLiteral("tone.wav")); }

    // A second microphone, "othermic", hearing what is played to the sink "other"; false when
    // the server would not make it. Its modules go at the end of the test.
    bool addOtherMicrophone() {
        for (const auto& [module, arguments] :
             {std::pair{QStringLiteral("module-null-sink"),
                        QStringList{QStringLiteral("sink_name=other"), QStringLiteral("rate=48000"),
                                    QStringLiteral("sink_properties=device.description=Other")}},
              std::pair{QStringLiteral("module-virtual-source"),
                        QStringList{QStringLiteral("source_name=othermic"),
                                    QStringLiteral("master=other.monitor"),
                                    QStringLiteral("source_properties=device.description="
                                                   "Other-Microphone")}},
              // Keeps the null sink running, as the suite's own one is kept (see PulseSession).
              std::pair{QStringLiteral("module-loopback"),
                        QStringList{QStringLiteral("source=other.monitor"),
                                    QStringLiteral("sink=vsink2"),
                                    QStringLiteral("latency_msec=10"),
                                    QStringLiteral("source_dont_move=true"),
                                    QStringLiteral("sink_dont_move=true")}}}) {
            const QString index = session->loadModule(module, arguments);
            if (index.isEmpty()) {
                return false;
            }
            modules.prepend(index);
        }
        return session->pactl({QStringLiteral("suspend-sink"), QStringLiteral("other"),
                               QStringLiteral("1")}) &&
               session->pactl(
                   {QStringLiteral("suspend-sink"), QStringLiteral("other"), QStringLiteral("0")});
    }

    void TearDown() override {
        for (const QString& index : modules) {
            session->pactl({QStringLiteral("unload-module"), index});
        }
    }

    QStringList modules; // loaded by the test, newest first
};

TEST_F(PulseAudioSourcesTest, ListsMicrophonesWithoutMonitorsAndWatchesThemComeAndGo) {
    PulseAudioSources sources;
    const std::vector<AudioSource> first = sources.list();
    EXPECT_TRUE(listed(first, QStringLiteral("vmic")));
    for (const AudioSource& source : first) {
        EXPECT_FALSE(source.name.endsWith(QStringLiteral(".monitor"))) << source.name.toStdString();
        EXPECT_FALSE(source.description.isEmpty());
    }

    std::atomic<int> changes = 0;
    sources.watch([&] { ++changes; });
    ASSERT_TRUE(addOtherMicrophone());
    ASSERT_TRUE(test::waitFor([&] { return changes > 0; }, 5000));
    const std::vector<AudioSource> more = sources.list();
    const auto other = std::find_if(more.begin(), more.end(), [](const AudioSource& s) {
        return s.name == QStringLiteral("othermic");
    });
    ASSERT_NE(other, more.end());
    EXPECT_EQ(other->description, QStringLiteral("Other-Microphone"));
    EXPECT_FALSE(listed(more, QStringLiteral("other.monitor")));

    const int before = changes;
    for (const QString& index : modules) {
        ASSERT_TRUE(session->pactl({QStringLiteral("unload-module"), index}));
    }
    modules.clear();
    ASSERT_TRUE(test::waitFor([&] { return changes > before; }, 5000));
    EXPECT_TRUE(
        test::waitFor([&] { return !listed(sources.list(), QStringLiteral("othermic")); }, 5000));
}

TEST_F(PulseAudioSourcesTest, AChosenMicrophoneIsTheOneHeard) {
    ASSERT_TRUE(addOtherMicrophone());
    PulseAudioInput byDefault;
    PulseAudioInput chosen(QStringLiteral("othermic"));
    Heard toDefault;
    Heard toChosen;
    ASSERT_GT(byDefault.format().channelCount, 0);
    ASSERT_GT(chosen.format().channelCount, 0);
    ASSERT_EQ(byDefault.start(toDefault.onBuffer(), [](AudioInput::Cause) {}), std::nullopt);
    ASSERT_EQ(chosen.start(toChosen.onBuffer(), [](AudioInput::Cause) {}), std::nullopt);

    // Played to the other sink: heard by the input that chose its microphone alone.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("paplay"), {QStringLiteral("--device=other"), tone()}), 0);
    ASSERT_TRUE(test::waitFor([&] { return toChosen.now() > 100; }, 5000)) << toChosen.now();
    EXPECT_LT(toDefault.now(), 1.0);

    // Played to the default sink: the default microphone's.
    ASSERT_TRUE(toChosen.waitUntilQuiet());
    const double chosenBefore = toChosen.now();
    ASSERT_TRUE(session->play(tone()));
    ASSERT_TRUE(test::waitFor([&] { return toDefault.now() > 100; }, 5000)) << toDefault.now();
    EXPECT_LT(toChosen.now() - chosenBefore, 1.0);
    byDefault.stop();
    chosen.stop();

    // One that is not there fails as a missing microphone does.
    PulseAudioInput missing(QStringLiteral("no-such-source"));
    const std::optional<AudioInput::Failure> failed =
        missing.start([](AudioBufferPtr) {}, [](AudioInput::Cause) {});
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, AudioInput::Failure::of(AudioInput::Cause::source));
}

} // namespace
} // namespace kestrola
