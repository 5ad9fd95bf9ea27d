// Voice mode end to end: a PulseAudio server with a virtual microphone, the snap classifier,
// pocketsphinx and the applications of a temporary folder. A double snap bound to voice opens a
// session; spoken commands (espeak-ng's plain English voice) open the calculator entry and run
// the user's own phrase, and "cancel" ends it; an ordinary remark overheard in a session does
// nothing, and the session ends by itself.

#include "app/Controller.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "support/LiveControllerFixture.h"
#include "support/SnapRecordings.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace kestrola {
namespace {

using test::waitFor;

const QString voiceSuffix = QStringLiteral("\nVoice active · Snap or say Cancel to stop");
const QString prompt = QStringLiteral("Listening… e.g. Open Calculator") + voiceSuffix;

// Writes `text` spoken by espeak-ng's plain American English voice, with a little quiet before
// and a second after so the phrase ends on a pause.
bool speak(const QString& target, const QString& text) {
    const QString raw = target + QStringLiteral(".raw.wav");
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), raw, text});
    if (!espeak.waitForFinished(20000) || espeak.exitCode() != 0) {
        return false;
    }
    return test::sox(
        {raw, target, QStringLiteral("pad"), QStringLiteral("0.3"), QStringLiteral("1")});
}

class VoiceSessionTest : public test::LiveControllerFixture {
protected:
    static void SetUpTestSuite() {
        startSuite([] {
            // Two snaps, then quiet long enough for the gesture to finish.
            return test::writeSnaps(sound(QStringLiteral("double-snap.wav")), 2, 0.054, 0.5, 1.5) &&
                   speak(sound(QStringLiteral("open-calculator.wav")),
                         QStringLiteral("open calculator")) &&
                   speak(sound(QStringLiteral("backup.wav")), QStringLiteral("start the backup")) &&
                   speak(sound(QStringLiteral("cancel.wav")), QStringLiteral("cancel")) &&
                   speak(sound(QStringLiteral("remark.wav")),
                         QStringLiteral("the weather is nice today"));
        });
    }

    void SetUp() override {
        test::LiveControllerFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(QDir().mkpath(applications()));
        for (const char* name : {"Calculator", "Text Editor"}) {
            const QString path = applications() + u'/' +
                                 QString::fromLatin1(name).remove(u' ').toLower() +
                                 QStringLiteral(".desktop");
            QFile entry(path);
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            // Never run: the fake workspace records the launch request instead.
            entry.write("[Desktop Entry]\nType=Application\nName=" + QByteArray(name) +
                        "\nExec=true\n");
            entry.close();
            const std::optional<QString> id = DesktopEntries::desktopFileId(path, {applications()});
            ASSERT_TRUE(id.has_value()) << path.toStdString();
            workspace.installed[*id] = QUrl::fromLocalFile(path);
        }

        ASSERT_NO_FATAL_FAILURE(makeController(VoiceRecognizer::idleLimit));
    }

    // The controller under test, listening, with the user's backup phrase bound and voice mode on
    // a double snap; its voice sessions end after `idle` without a command.
    void makeController(std::chrono::milliseconds idle) {
        if (controller) {
            controller->pause(QStringLiteral("Listening paused"));
            controller.reset();
        }
        Controller::Services s = services();
        s.voiceIdle = idle;
        controller = std::make_unique<Controller>(s);
        QObject::connect(controller.get(), &Controller::statusChanged,
                         [this] { statuses.push_back(controller->status()); });
        CommandLibrary library = controller->commands();
        const bool bound =
            std::any_of(library.entries.begin(), library.entries.end(), [](const auto& entry) {
                return entry.second.name == QStringLiteral("Backup");
            });
        if (!bound) { // a second controller finds the first one's settings
            library.entries[QUuid::createUuid()] = {
                QStringLiteral("Backup"), QStringLiteral("touch '") + backupMark() + u'\'',
                QStringLiteral("Start the backup"), std::nullopt};
            controller->setCommands(library);
        }
        controller->assign(SnapAction::voice, 2);
        QCoro::waitFor(controller->toggleListening());
        ASSERT_TRUE(controller->listening()) << controller->status().toStdString();
    }

    void TearDown() override {
        if (controller) {
            controller->pause(QStringLiteral("Listening paused"));
            controller.reset();
        }
    }

    // Voice mode's pieces besides: pocketsphinx and the applications of the test's folder.
    Controller::Services services() {
        Controller::Services s = test::LiveControllerFixture::services();
        s.speech = std::make_shared<PocketSphinxEngine>();
        s.installedApps = [folder = applications()] {
            return Assignment::installedApps(DesktopEntries({folder}));
        };
        return s;
    }

    QString applications() const { return dir.filePath(QStringLiteral("applications")); }
    QString backupMark() const { return dir.filePath(QStringLiteral("backed-up")); }
    QUrl calculatorEntry() const {
        return QUrl::fromLocalFile(applications() + QStringLiteral("/calculator.desktop"));
    }

    // Plays a double snap and waits until the session it opens listens, its prompt on the
    // status line and in the overlay.
    void openSession() {
        ASSERT_TRUE(session->play(sound(QStringLiteral("double-snap.wav"))));
        ASSERT_TRUE(waitFor([this] { return controller->voiceTask().has_value(); }, 20000))
            << "status: " << controller->status().toStdString()
            << "; last gesture: " << controller->lastDetection().toStdString();
        EXPECT_EQ(controller->lastDetection(), QStringLiteral("Double snap"));
        ASSERT_TRUE(waitFor([this] { return controller->status() == prompt; }, 5000))
            << controller->status().toStdString();
        EXPECT_TRUE(controller->busy());
        expectOverlay(prompt);
    }

    // Says `file`'s phrase into the microphone and waits until the status line shows `shown`.
    void say(const char* file, const QString& shown) {
        statuses.clear();
        ASSERT_TRUE(session->play(sound(QString::fromLatin1(file))));
        ASSERT_TRUE(waitFor(
            [&] { return std::find(statuses.begin(), statuses.end(), shown) != statuses.end(); },
            15000))
            << file << ": status " << controller->status().toStdString() << "; shown: "
            << QStringList(statuses.begin(), statuses.end())
                   .join(QStringLiteral(" | "))
                   .toStdString();
    }

    void expectOverlay(const QString& text) {
        const std::optional<Controller::OverlayState>& overlay = controller->overlay();
        ASSERT_TRUE(overlay) << text.toStdString();
        EXPECT_EQ(overlay->text.toStdString(), text.toStdString());
        EXPECT_TRUE(overlay->visible);
    }

    std::unique_ptr<Controller> controller;
    std::vector<QString> statuses;
};

TEST_F(VoiceSessionTest, SpokenCommandsRunTheUsersPhraseAndOpenTheCalculatorUntilCancel) {
    ASSERT_NO_FATAL_FAILURE(openSession());

    ASSERT_NO_FATAL_FAILURE(
        say("backup.wav", QStringLiteral("Voice · Running Backup") + voiceSuffix));
    EXPECT_TRUE(waitFor([this] { return QFile::exists(backupMark()); }, 5000));
    // The command's end is said when it comes; the next phrase waits for it.
    EXPECT_TRUE(waitFor(
        [this] { return controller->status().startsWith(QStringLiteral("Backup finished")); },
        5000))
        << controller->status().toStdString();

    ASSERT_NO_FATAL_FAILURE(
        say("open-calculator.wav", QStringLiteral("Opened Calculator") + voiceSuffix));
    ASSERT_EQ(workspace.launches.size(), 1u);
    EXPECT_EQ(workspace.launches[0].toString().toStdString(),
              calculatorEntry().toString().toStdString());
    expectOverlay(QStringLiteral("Opened Calculator") + voiceSuffix);
    EXPECT_TRUE(controller->voiceTask().has_value()); // a matched command keeps the session open

    ASSERT_NO_FATAL_FAILURE(say("cancel.wav", QStringLiteral("Voice commands stopped")));
    EXPECT_FALSE(controller->voiceTask().has_value());
    EXPECT_TRUE(waitFor([this] { return !controller->busy(); }, 5000));
    expectOverlay(QStringLiteral("Voice commands stopped"));
    EXPECT_EQ(workspace.launches.size(), 1u);
    EXPECT_TRUE(controller->listening());
}

TEST_F(VoiceSessionTest, AnOrdinaryRemarkDoesNothingAndTheSessionEndsByItself) {
    // A session that waits for a command long enough to hear the whole remark (three seconds of
    // sound), not the program's ten seconds.
    constexpr std::chrono::milliseconds idle{6000};
    ASSERT_NO_FATAL_FAILURE(makeController(idle));
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    ASSERT_NO_FATAL_FAILURE(openSession());

    statuses.clear();
    ASSERT_TRUE(session->play(sound(QStringLiteral("remark.wav"))));
    // The session runs out for want of a command, and says so by going back to snaps.
    // The limit is a hang guard, as long as with the program's deadline: under a sanitizer on a
    // busy machine the recogniser may lag well behind the sound.
    ASSERT_TRUE(waitFor([this] { return !controller->voiceTask().has_value(); },
                        int(VoiceRecognizer::idleLimit.count()) + 15000))
        << controller->status().toStdString();
    EXPECT_GE(sinceOpen.elapsed(), idle.count()); // not before its time
    EXPECT_EQ(QStringList(statuses.begin(), statuses.end()).join(u'|').toStdString(),
              "Listening for snaps");
    EXPECT_TRUE(workspace.launches.empty());
    EXPECT_FALSE(QFile::exists(backupMark()));
    EXPECT_TRUE(waitFor([this] { return !controller->busy(); }, 5000));
    expectOverlay(QStringLiteral("Listening for snaps"));
    EXPECT_TRUE(controller->listening());
}

} // namespace
} // namespace kestrola
