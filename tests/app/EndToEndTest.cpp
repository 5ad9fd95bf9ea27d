// The controller with the real pieces: a PulseAudio server with a virtual microphone, the snap
// classifier, the preferences file and the shell. A double snap played into the microphone runs
// the command bound to it; a change of the default microphone replaces the listener; a sound
// server that crashes and comes back is listened to again.

#include "app/Controller.h"
#include "support/LiveControllerFixture.h"
#include "support/SnapRecordings.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

using test::waitFor;

class EndToEndTest : public test::LiveControllerFixture {
protected:
    static void SetUpTestSuite() {
        // Two snaps 0.3 s apart, then quiet long enough for the gesture to finish.
        startSuite([] { return test::writeSnaps(doubleSnap(), 2, 0.054, 0.5, 1.5); });
    }

    static QString doubleSnap() { return sound(QStringLiteral("double-snap.wav")); }
};

TEST_F(EndToEndTest, ADoubleSnapRunsItsCommand) {
    const QString mark = dir.filePath(QStringLiteral("snapped"));
    {
        Controller setUp(services());
        bindMarkCommand(setUp, mark, 2);
    }

    // A new start reads the binding back from the preferences file.
    Controller controller(services());
    QCoro::waitFor(controller.toggleListening());
    ASSERT_TRUE(controller.listening()) << controller.status().toStdString();
    double best = 0; // for the failure message: how close the classifier came
    QObject::connect(&controller, &Controller::scoreChanged,
                     [&] { best = std::max(best, controller.score()); });
    ASSERT_TRUE(session->play(doubleSnap()));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(mark); }, 20000))
        << "status: " << controller.status().toStdString()
        << "; last gesture: " << controller.lastDetection().toStdString() << "; best score "
        << best;
    EXPECT_EQ(controller.lastDetection(), QStringLiteral("Double snap"));
    EXPECT_TRUE(
        waitFor([&] { return controller.status() == QStringLiteral("Mark finished"); }, 5000));
    EXPECT_TRUE(controller.listening());
    controller.pause(QStringLiteral("Listening paused"));
}

TEST_F(EndToEndTest, AnotherDefaultMicrophoneReplacesTheListener) {
    Controller controller(services());
    QCoro::waitFor(controller.toggleListening());
    ASSERT_TRUE(controller.listening()) << controller.status().toStdString();
    const std::shared_ptr<Listener> first = controller.listener();

    ASSERT_TRUE(
        session->pactl({QStringLiteral("set-default-source"), QStringLiteral("vsink2.monitor")}));
    ASSERT_TRUE(
        waitFor([&] { return controller.listener() && controller.listener() != first; }, 10000))
        << "status: " << controller.status().toStdString();
    EXPECT_TRUE(controller.listening());
    EXPECT_EQ(controller.status(), QStringLiteral("Listening for snaps"));
    controller.pause(QStringLiteral("Listening paused"));
}

TEST_F(EndToEndTest, ListeningResumesWhenACrashedSoundServerIsBack) {
    test::PulseSession own; // crashed on purpose: the suite's server stays up for the others
    ASSERT_EQ(own.start(), QString());
    Controller controller(services());
    QCoro::waitFor(controller.toggleListening());
    ASSERT_TRUE(controller.listening()) << controller.status().toStdString();
    const std::shared_ptr<Listener> first = controller.listener();

    own.crash();
    ASSERT_TRUE(waitFor([&] { return controller.waitingForServer(); }, 10000))
        << "status: " << controller.status().toStdString();
    EXPECT_EQ(
        controller.status(),
        QStringLiteral("The sound server stopped. Kestrola will listen again when it is back."));
    EXPECT_TRUE(controller.listening());
    EXPECT_FALSE(controller.listener());

    ASSERT_EQ(own.restart(), QString());
    ASSERT_TRUE(waitFor([&] { return controller.listener() != nullptr; }, 30000))
        << "status: " << controller.status().toStdString();
    EXPECT_NE(controller.listener(), first);
    EXPECT_FALSE(controller.waitingForServer());
    EXPECT_EQ(controller.status(), QStringLiteral("Listening for snaps"));

    // And it hears again: a double snap through the restarted server's microphone.
    ASSERT_TRUE(own.play(doubleSnap()));
    EXPECT_TRUE(
        waitFor([&] { return controller.lastDetection() == QStringLiteral("Double snap"); }, 20000))
        << "status: " << controller.status().toStdString()
        << "; last gesture: " << controller.lastDetection().toStdString();
    // The gesture's action (the default hotkey) runs to its end: a send still waiting when the
    // test is over would never resume, and its coroutine frames would leak at exit.
    EXPECT_TRUE(waitFor([&] { return !controller.busy(); }, 5000))
        << "status: " << controller.status().toStdString();
    controller.pause(QStringLiteral("Listening paused"));
}

} // namespace
} // namespace kestrola
