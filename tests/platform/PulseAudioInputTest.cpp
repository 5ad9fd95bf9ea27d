#include "platform/linux/PulseAudioInput.h"
#include "support/KestrolaRun.h"
#include "support/ProcessOutput.h"
#include "support/PulseFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/SnapRecordings.h"
#include "support/Wait.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <mutex>

namespace kestrola {
namespace {

const QString microphoneMessage = QStringLiteral("Select a working microphone in Sound settings.");
const QString serverMessage = QStringLiteral("The sound server cannot be reached.");
using Cause = AudioInput::Cause;
using test::sox;

// Collects what a started input delivers.
struct Capture {
    std::mutex mutex;
    int buffers = 0;
    bool uniform = true; // every buffer 1024 frames, in the input's format
    double energy[2] = {0, 0};
    std::atomic<int> changes = 0;
    std::atomic<Cause> cause = Cause::source; // of the last change
    AudioFormat format;

    AudioInput::BufferHandler onBuffer() {
        return [this](AudioBufferPtr b) {
            std::lock_guard lock(mutex);
            ++buffers;
            uniform = uniform && b->frameLength == PulseAudioInput::framesPerBuffer &&
                      b->channelCount == format.channelCount &&
                      b->sampleRate == format.sampleRate && b->hasFloatData &&
                      b->samples.size() == std::size_t(b->frameLength * b->channelCount);
            for (int c = 0; c < std::min(2, b->channelCount); ++c) {
                for (std::int64_t i = 0; i < b->frameLength; ++i) {
                    energy[c] += double(b->channel(c)[i]) * b->channel(c)[i];
                }
            }
        };
    }
    AudioInput::ChangeHandler onChange() {
        return [this](Cause c) {
            cause = c;
            ++changes;
        };
    }
    int bufferCount() {
        std::lock_guard lock(mutex);
        return buffers;
    }
};

class PulseAudioInputTest : public test::PulseFixture {
protected:
    static void SetUpTestSuite() {
        startSuite([] {
            // Two snaps 0.3 s apart (onset to onset), then quiet enough to finish the gesture.
            return test::writeSnaps(doubleSnap(), 2, 0.054, 0.5, 1.0, 2) &&
                   sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                        QStringLiteral("-c"), QStringLiteral("2"), leftTone(),
                        QStringLiteral("synth"), QStringLiteral("0.6"), QStringLiteral("sine"),
                        QStringLiteral("1000"), QStringLiteral("remix"), QStringLiteral("1"),
                        QStringLiteral("0")});
        });
    }

    static QString doubleSnap() { return sound(QStringLiteral("double-snap.wav")); }
    static QString leftTone() { return sound(QStringLiteral("left-tone.wav")); }

    // `kestrola listen --scores`: every classifier window is printed, the first from 0.000 s.
    static void startListen(QProcess& listen) {
        test::startKestrola(listen, {QStringLiteral("listen"), QStringLiteral("--scores")});
        ASSERT_TRUE(listen.waitForStarted(5000));
    }
};

TEST_F(PulseAudioInputTest, RecordsTheDefaultSourceAsNonInterleavedFloat) {
    PulseAudioInput input;
    Capture capture;
    capture.format = input.format();
    EXPECT_EQ(capture.format.sampleRate, 48000);
    EXPECT_EQ(capture.format.channelCount, 2);
    EXPECT_TRUE(capture.format.floatSamples);
    EXPECT_FALSE(capture.format.interleaved);

    ASSERT_EQ(input.start(capture.onBuffer(), capture.onChange()), std::nullopt);
    ASSERT_TRUE(session->play(leftTone()));
    ASSERT_TRUE(test::waitFor([&] { return capture.bufferCount() > 30; }, 5000));
    input.stop();
    const int after = capture.bufferCount();
    // What must not happen is after a wait: no buffer comes once stop() has returned.
    QThread::msleep(100);
    std::lock_guard lock(capture.mutex);
    EXPECT_EQ(capture.buffers, after); // nothing after stop()
    EXPECT_TRUE(capture.uniform);
    // The tone is on the left only: de-interleaving kept the channels apart.
    EXPECT_GT(capture.energy[0], 10.0);
    EXPECT_LT(capture.energy[1], capture.energy[0] * 1e-4);
    EXPECT_EQ(capture.changes, 0);
}

TEST_F(PulseAudioInputTest, ANewDefaultSourceIsAConfigurationChange) {
    PulseAudioInput input;
    Capture capture;
    capture.format = input.format();
    ASSERT_EQ(input.start(capture.onBuffer(), capture.onChange()), std::nullopt);
    ASSERT_TRUE(
        session->pactl({QStringLiteral("set-default-source"), QStringLiteral("vsink2.monitor")}));
    EXPECT_TRUE(test::waitFor([&] { return capture.changes > 0; }, 5000));
    input.stop();
    EXPECT_EQ(capture.cause, Cause::source);
}

TEST_F(PulseAudioInputTest, RemovingTheSourceIsAConfigurationChange) {
    const QString module = session->loadModule(QStringLiteral("module-null-sink"),
                                               {QStringLiteral("sink_name=spare")});
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(
        session->pactl({QStringLiteral("set-default-source"), QStringLiteral("spare.monitor")}));

    PulseAudioInput input;
    Capture capture;
    capture.format = input.format();
    ASSERT_EQ(input.start(capture.onBuffer(), capture.onChange()), std::nullopt);
    ASSERT_TRUE(session->pactl({QStringLiteral("unload-module"), module}));
    EXPECT_TRUE(test::waitFor([&] { return capture.changes > 0; }, 5000));
    input.stop();
    EXPECT_EQ(capture.cause, Cause::source);
}

TEST_F(PulseAudioInputTest, LosingTheServerIsAConfigurationChange) {
    // An orderly exit and a crash; each on a second server of its own, so the suite's stays up.
    for (bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "killed" : "exited");
        test::PulseSession doomed;
        ASSERT_EQ(doomed.start(), QString());
        PulseAudioInput input;
        Capture capture;
        capture.format = input.format();
        ASSERT_EQ(input.start(capture.onBuffer(), capture.onChange()), std::nullopt);
        if (crash) {
            doomed.crash();
        }
        doomed.stop(); // also points this process back at the suite's server
        EXPECT_TRUE(test::waitFor([&] { return capture.changes > 0; }, 5000));
        input.stop();
        EXPECT_EQ(capture.changes, 1); // raised once, however many events followed
        if (crash) {
            // An orderly exit may first take its devices away, which is a change of source.
            EXPECT_EQ(capture.cause, Cause::server);
        }
    }
}

TEST_F(PulseAudioInputTest, StartTellsAMissingServerFromAMissingSource) {
    Capture capture;
    {
        SCOPED_TRACE("no server on the socket");
        test::ScopedEnvironment noServer;
        noServer.set("PULSE_SERVER", "unix:" + sound(QStringLiteral("no-server")).toLocal8Bit());
        PulseAudioInput input;
        EXPECT_EQ(input.format().channelCount, 0);
        EXPECT_EQ(input.formatFailure(), Cause::server);
        EXPECT_EQ(input.start(capture.onBuffer(), capture.onChange()),
                  (AudioInput::Failure{Cause::server, serverMessage}));
        input.stop();
        input.stop();
    }
    {
        SCOPED_TRACE("a server without a single source");
        test::PulseSession bare;
        ASSERT_EQ(bare.start(), QString());
        // The sinks go with their monitors, so nothing is left to record.
        for (const char* module :
             {"module-loopback", "module-virtual-source", "module-null-sink"}) {
            ASSERT_TRUE(bare.pactl({QStringLiteral("unload-module"), QString::fromLatin1(module)}))
                << module;
        }
        PulseAudioInput input;
        EXPECT_EQ(input.format().channelCount, 0);
        EXPECT_EQ(input.formatFailure(), Cause::source);
        EXPECT_EQ(input.start(capture.onBuffer(), capture.onChange()),
                  (AudioInput::Failure{Cause::source, microphoneMessage}));
        input.stop();
    }
    EXPECT_EQ(capture.bufferCount(), 0);
    EXPECT_EQ(capture.changes, 0);
}

// A crashed server started again on the same socket: a new input records from it again.
TEST_F(PulseAudioInputTest, ANewInputRecordsFromAServerStartedAgain) {
    test::PulseSession restarted;
    ASSERT_EQ(restarted.start(), QString());
    auto recordsTone = [&] {
        PulseAudioInput input;
        Capture capture;
        capture.format = input.format();
        if (input.start(capture.onBuffer(), capture.onChange())) {
            return false;
        }
        const bool played = restarted.play(leftTone());
        const bool heard = test::waitFor([&] { return capture.bufferCount() > 10; }, 5000);
        input.stop();
        std::lock_guard lock(capture.mutex);
        return played && heard && capture.energy[0] > 1.0;
    };
    ASSERT_TRUE(recordsTone());
    restarted.crash();
    {
        PulseAudioInput input;
        Capture capture;
        EXPECT_EQ(input.start(capture.onBuffer(), capture.onChange()),
                  (AudioInput::Failure{Cause::server, serverMessage}));
    }
    ASSERT_EQ(restarted.restart(), QString());
    EXPECT_TRUE(recordsTone());
}

// The whole path: a double snap played into the virtual microphone, heard by `kestrola listen`.
TEST_F(PulseAudioInputTest, ListenReportsADoubleSnapPlayedIntoTheMicrophone) {
    QProcess listen;
    ASSERT_NO_FATAL_FAILURE(startListen(listen));
    test::ProcessOutput output(listen);
    const QByteArray& out = output.out;
    // The first score means the stream is live and windows are being judged.
    ASSERT_TRUE(output.readUntil([&] { return out.contains("\"score\""); }, 10000))
        << "running " << (listen.state() == QProcess::Running) << ", exit code "
        << listen.exitCode() << ", stderr: " << output.err.toStdString();
    ASSERT_TRUE(session->play(doubleSnap()));
    EXPECT_TRUE(output.readUntil([&] { return out.contains("{\"snaps\": 2,"); }, 10000))
        << out.toStdString();
    EXPECT_FALSE(out.contains("{\"snaps\": 1,")) << out.toStdString();

    ::kill(static_cast<pid_t>(listen.processId()), SIGINT);
    ASSERT_TRUE(listen.waitForFinished(5000));
    EXPECT_EQ(listen.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(listen.exitCode(), 0);
}

TEST_F(PulseAudioInputTest, ListenFollowsANewDefaultSource) {
    QProcess listen;
    ASSERT_NO_FATAL_FAILURE(startListen(listen));
    test::ProcessOutput output(listen);
    const QByteArray firstWindow = "{\"start\": 0.000,";
    auto windowsFromZero = [&](int count) {
        return output.readUntil([&] { return output.out.count(firstWindow) >= count; }, 10000);
    };
    ASSERT_TRUE(windowsFromZero(1));
    ASSERT_TRUE(
        session->pactl({QStringLiteral("set-default-source"), QStringLiteral("vsink2.monitor")}));
    // A new listener on the new source starts its clock at 0 again.
    EXPECT_TRUE(windowsFromZero(2)) << output.out.toStdString();
    EXPECT_EQ(listen.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(listen.processId()), SIGTERM);
    ASSERT_TRUE(listen.waitForFinished(5000));
    EXPECT_EQ(listen.exitCode(), 0);
    output.drain();
    EXPECT_TRUE(output.err.isEmpty());
}

// Killed and started again on the same socket: `listen` says so, waits, and hears again.
TEST_F(PulseAudioInputTest, ListenKeepsRunningAcrossAServerRestart) {
    test::PulseSession own; // crashed on purpose: the suite's server stays up for the others
    ASSERT_EQ(own.start(), QString());
    QProcess listen;
    ASSERT_NO_FATAL_FAILURE(startListen(listen));
    test::ProcessOutput output(listen);
    const QByteArray& out = output.out;
    const QByteArray& err = output.err;
    const QByteArray firstWindow = "{\"start\": 0.000,";
    ASSERT_TRUE(output.readUntil([&] { return out.contains(firstWindow); }, 10000))
        << err.toStdString();

    own.crash();
    const QByteArray lost =
        "kestrola: The sound server stopped. Listening again when it is back.\n";
    ASSERT_TRUE(output.readUntil([&] { return err.contains(lost); }, 10000)) << err.toStdString();
    EXPECT_EQ(listen.state(), QProcess::Running);
    ASSERT_EQ(own.restart(), QString());
    const QByteArray resumed = "kestrola: Listening again.\n";
    ASSERT_TRUE(output.readUntil([&] { return err.contains(resumed); }, 30000))
        << err.toStdString();
    EXPECT_EQ(err, lost + resumed);
    // A new listener: its clock starts at 0 again, and it hears a double snap.
    ASSERT_TRUE(output.readUntil([&] { return out.count(firstWindow) >= 2; }, 10000))
        << out.toStdString();
    ASSERT_TRUE(own.play(doubleSnap()));
    EXPECT_TRUE(output.readUntil([&] { return out.contains("{\"snaps\": 2,"); }, 10000))
        << out.toStdString();

    ::kill(static_cast<pid_t>(listen.processId()), SIGINT);
    ASSERT_TRUE(listen.waitForFinished(5000));
    EXPECT_EQ(listen.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(listen.exitCode(), 0);
}

// Logging is off below warnings unless QT_LOGGING_RULES asks for it; asked, a removed
// microphone shows up as a reconnect, and the listener opened afterwards on another source.
TEST_F(PulseAudioInputTest, ListenLogsAMicrophoneReconnectOnlyWhenAsked) {
    const struct {
        const char* rules; // nullptr: the variable is unset
        bool logged;
    } cases[] = {{"kestrola.*=true", true}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules ? c.rules : "QT_LOGGING_RULES unset");
        // A virtual microphone of its own, so that removing it leaves the suite's alone.
        const QString module = session->loadModule(
            QStringLiteral("module-virtual-source"),
            {QStringLiteral("source_name=spare_mic"), QStringLiteral("master=vsink.monitor")});
        ASSERT_FALSE(module.isEmpty());
        ASSERT_TRUE(
            session->pactl({QStringLiteral("set-default-source"), QStringLiteral("spare_mic")}));

        QProcess listen;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.remove(QStringLiteral("QT_LOGGING_CONF"));
        env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        if (c.rules) {
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(c.rules));
        }
        listen.setProcessEnvironment(env);
        ASSERT_NO_FATAL_FAILURE(startListen(listen));
        test::ProcessOutput output(listen);
        const QByteArray firstWindow = "{\"start\": 0.000,";
        ASSERT_TRUE(output.readUntil([&] { return output.out.contains(firstWindow); }, 10000))
            << output.err.toStdString();
        ASSERT_TRUE(session->pactl({QStringLiteral("unload-module"), module}));
        // The listener opened afterwards starts its clock at 0 again.
        EXPECT_TRUE(output.readUntil([&] { return output.out.count(firstWindow) >= 2; }, 10000))
            << output.err.toStdString();
        ::kill(static_cast<pid_t>(listen.processId()), SIGINT);
        ASSERT_TRUE(listen.waitForFinished(5000));
        output.drain();
        EXPECT_EQ(listen.exitCode(), 0);

        const QString err = test::programText(output.err);
        const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const auto logged = [&](const QString& category, const QString& words) {
            return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                return line.startsWith(category + QStringLiteral(": ")) &&
                       line.contains(words, Qt::CaseInsensitive);
            });
        };
        if (c.logged) {
            EXPECT_TRUE(logged(QStringLiteral("kestrola.audio"), QStringLiteral("reconnect")))
                << err.toStdString();
            // The removal itself, and a capture opened on another source after it.
            EXPECT_TRUE(logged(QStringLiteral("kestrola.audio"), QStringLiteral("spare_mic")))
                << err.toStdString();
            EXPECT_GE(lines
                          .filter(QRegularExpression(
                              QStringLiteral("^kestrola\\.audio: Capturing .* from (?!spare_mic)")))
                          .size(),
                      1)
                << err.toStdString();
        } else {
            EXPECT_TRUE(lines.filter(QStringLiteral("kestrola.")).isEmpty()) << err.toStdString();
        }
    }
}

TEST_F(PulseAudioInputTest, ListenWithoutAServerSaysSoAndFails) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"),
               QStringLiteral("unix:") + sound(QStringLiteral("no-server")));
    const test::ProgramRun listen = test::runKestrola({QStringLiteral("listen")}, env, 10000);
    ASSERT_TRUE(listen.finished);
    EXPECT_EQ(listen.exitCode, 1);
    EXPECT_EQ(listen.err, QStringLiteral("kestrola: ") + serverMessage + QLatin1Char('\n'));
    EXPECT_TRUE(listen.out.isEmpty());
}

} // namespace
} // namespace kestrola
