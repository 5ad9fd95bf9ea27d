// Voice mode in the controller, over a scripted recogniser and the fake desktop: what each heard
// phrase does, how the session starts and ends, and what it leaves behind.

#include "app/ControllerTestSupport.h"
#include "voice/FakeSpeech.h"

#include <QSignalSpy>

namespace kestrola::test {
namespace {

const QString voiceSuffix = QStringLiteral("\nVoice active · Snap or say Cancel to stop");

Assignment entry(const QString& name) {
    Assignment a;
    a.url = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/") + name +
                                QStringLiteral(".desktop"));
    a.bundleID = QString(name).remove(u' ').toLower() + QStringLiteral(".desktop");
    return a;
}

class VoiceModeTest : public ControllerFixture {
protected:
    Controller& voiceController() {
        if (!controller_) {
            Controller::Services s = services();
            s.speech = engine;
            s.installedApps = [this] {
                ++appLoads;
                return installed;
            };
            controller_ = std::make_unique<Controller>(std::move(s));
            controller_->setPanel(std::make_unique<FakePanel>());
            controller_->setWindows(&host);
            QObject::connect(controller_.get(), &Controller::statusChanged,
                             [this] { statuses.push_back(controller_->status()); });
        }
        return *controller_;
    }

    void TearDown() override {
        controller_.reset();
        ControllerFixture::TearDown();
    }

    void startListening() {
        QCoro::waitFor(voiceController().toggleListening());
        ASSERT_TRUE(voiceController().listening());
    }

    void install(const QString& name) {
        const Assignment a = entry(name);
        installed.push_back(a);
        workspace.installed[a.bundleID] = a.url;
    }

    // Starts voice mode the way a gesture bound to it does, and waits until it listens.
    void startVoice() {
        voiceController().assign(SnapAction::voice, 2);
        voiceController().run(2);
        ASSERT_TRUE(waitFor([this] { return engine->log->lastGrammar().size() > 0; }));
    }

    // What the microphone hears for one phrase: a loud buffer, then 0.6 s of quiet.
    void speak(const QString& heardAs, bool accepted = true) {
        engine->log->say(heardAs, accepted);
        sound(0.3F);
        for (int i = 0; i < 6; ++i) {
            sound(0);
        }
    }

    void sound(float level) {
        auto b = std::make_shared<AudioBuffer>();
        b->sampleRate = 48000;
        b->frameLength = 4800;
        b->channelCount = 1;
        b->samples.assign(4800, level);
        inputs.back()->push(b);
    }

    // How many samples the recogniser has been fed in all.
    std::size_t fed() {
        std::lock_guard lock(engine->log->mutex);
        return engine->log->samples;
    }

    bool statusIs(const QString& text) {
        return waitFor([&] { return voiceController().status() == text; }, 5000);
    }

    std::shared_ptr<FakeSpeechEngine> engine = std::make_shared<FakeSpeechEngine>();
    std::vector<Assignment> installed;
    int appLoads = 0;
    std::vector<QString> statuses;

private:
    std::unique_ptr<Controller> controller_;
};

TEST_F(VoiceModeTest, SayingCancelEndsVoiceModeAndGivesTheAudioBack) {
    install(QStringLiteral("Calculator"));
    startListening();
    voiceController().setApps(installed);
    startVoice();
    Controller& c = voiceController();
    EXPECT_EQ(c.status(), QStringLiteral("Listening… e.g. Open Calculator") + voiceSuffix);
    EXPECT_TRUE(c.busy());
    EXPECT_TRUE(c.voiceTask().has_value());

    speak(QStringLiteral("Cancel"));
    ASSERT_TRUE(statusIs(QStringLiteral("Voice commands stopped")));
    EXPECT_FALSE(c.busy());
    EXPECT_FALSE(c.voiceTask().has_value());
    // The stream was ended: later audio reaches no recogniser.
    const int finished = engine->log->finishCount();
    speak(QStringLiteral("open calculator"));
    // What must not happen is after a wait: nothing finishes a phrase from what it heard.
    QTest::qWait(300);
    EXPECT_EQ(engine->log->finishCount(), finished);
}

TEST_F(VoiceModeTest, EachKindOfPhraseGetsItsAnswer) {
    for (const char* name : {"Calculator", "GIMP", "Final Cut Pro", "Final Mix", "Mail"}) {
        install(QString::fromLatin1(name));
    }
    CommandLibrary library;
    const QUuid backup = QUuid::createUuid();
    library.entries.emplace(
        backup, CommandLibrary::Entry{QStringLiteral("Backup"), QStringLiteral("true"),
                                      QStringLiteral("Start the backup"), std::nullopt});
    library.entries.emplace(QUuid::createUuid(),
                            CommandLibrary::Entry{QStringLiteral("Mailer"), QStringLiteral("true"),
                                                  QStringLiteral("open mail"), std::nullopt});
    startListening();
    voiceController().setCommands(library);
    voiceController().setApps(installed);
    startVoice();

    struct Case {
        const char* said;
        bool accepted;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"open calculator", true, QStringLiteral("Opened Calculator")},
        {"Close GIMP", true, QStringLiteral("GIMP isn’t running.")},
        {"open final", true,
         QStringLiteral("Multiple apps match “open final”. Say the full app name.")},
        {"open banana", true, QStringLiteral("Didn’t match “open banana”. See View commands.")},
        // A phrase the recogniser did not trust is never run, whatever its transcript says.
        {"open gimp", false, QStringLiteral("Didn’t match “open gimp”. See View commands.")},
        // An exact application name wins over the user's phrase.
        {"open mail", true, QStringLiteral("Opened Mail")},
        {"start the backup", true, QStringLiteral("Voice · Running Backup")},
    };
    for (const Case& c : cases) {
        statuses.clear();
        const std::size_t launches = workspace.launches.size();
        speak(QString::fromLatin1(c.said), c.accepted);
        EXPECT_TRUE(waitFor(
            [&] {
                return std::find(statuses.begin(), statuses.end(), c.shown + voiceSuffix) !=
                       statuses.end();
            },
            5000))
            << c.said << " showed " << voiceController().status().toStdString();
        if (!c.accepted) {
            EXPECT_EQ(workspace.launches.size(), launches) << c.said;
        }
    }
    speak(QStringLiteral("never mind"));
    ASSERT_TRUE(waitFor([&] { return !voiceController().voiceTask().has_value(); }));
}

TEST_F(VoiceModeTest, ACommandSplitByAPauseOpensTheApplicationOnceAndNothingBefore) {
    install(QStringLiteral("Calculator"));
    startListening();
    voiceController().setApps(installed);
    startVoice();
    statuses.clear();
    // "open", a second of quiet, "calculator": the recogniser hears the first words as only the
    // beginning of commands, then the whole.
    engine->log->sayBeginning(QStringLiteral("open"));
    sound(0.3F);
    for (int i = 0; i < 10; ++i) {
        sound(0);
    }
    speak(QStringLiteral("open calculator"));
    ASSERT_TRUE(statusIs(QStringLiteral("Opened Calculator") + voiceSuffix));
    ASSERT_EQ(workspace.launches.size(), 1u);
    EXPECT_EQ(workspace.launches[0], installed[0].url);
    EXPECT_EQ(QStringList(statuses.begin(), statuses.end()).join(u'|'),
              QStringLiteral("Opened Calculator") + voiceSuffix); // nothing said before it
    EXPECT_EQ(engine->log->finishCount(), 2);                     // the first words, then the whole
}

TEST_F(VoiceModeTest, TheRecogniserIsReadyWhenListeningStartsAndKeptUntilItStops) {
    install(QStringLiteral("Calculator"));
    startListening();
    // Before any gesture: the model loaded and the grammar built, the applications with it.
    ASSERT_TRUE(waitFor([this] {
        const auto grammar = engine->log->lastGrammar();
        return std::find(grammar.begin(), grammar.end(), QStringList{"open", "calculator"}) !=
               grammar.end();
    }));
    EXPECT_EQ(appLoads, 1);
    EXPECT_EQ(engine->log->decoderCount(), 1);
    const std::size_t grammars = engine->log->grammarCount();

    // Each session hears with it at once: no model loaded, no grammar built at the gesture.
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        voiceController().assign(SnapAction::voice, 2);
        voiceController().run(2);
        speak(QStringLiteral("open calculator"));
        ASSERT_TRUE(statusIs(QStringLiteral("Opened Calculator") + voiceSuffix));
        speak(QStringLiteral("cancel"));
        ASSERT_TRUE(statusIs(QStringLiteral("Voice commands stopped")));
    }
    EXPECT_EQ(engine->log->decoderCount(), 1);
    EXPECT_EQ(engine->log->grammarCount(), grammars);
    EXPECT_EQ(appLoads, 1);

    // A change of applications reaches the one kept ready.
    install(QStringLiteral("Inkscape"));
    voiceController().setApps(installed);
    ASSERT_TRUE(waitFor([this] {
        const auto grammar = engine->log->lastGrammar();
        return std::find(grammar.begin(), grammar.end(), QStringList{"open", "inkscape"}) !=
               grammar.end();
    }));

    // Paused, the model goes; listening again loads it again.
    voiceController().pause(QStringLiteral("Listening paused"));
    startListening();
    EXPECT_TRUE(waitFor([this] { return engine->log->decoderCount() == 2; }));
}

TEST_F(VoiceModeTest, WithoutAnEnglishModelVoiceModeIsRefusedWithTheModelText) {
    engine = std::make_shared<FakeSpeechEngine>(QStringList{QStringLiteral("de_DE")});
    startListening();
    voiceController().listenForApp();
    EXPECT_EQ(voiceController().status(),
              QStringLiteral("Voice Command needs an installed English speech model."));
    EXPECT_FALSE(voiceController().busy());
    EXPECT_FALSE(voiceController().voiceTask().has_value());
}

TEST_F(VoiceModeTest, WithoutListeningNothingHappens) {
    voiceController().listenForApp();
    EXPECT_EQ(voiceController().status(), QStringLiteral("Ready to listen"));
    EXPECT_FALSE(voiceController().busy());
}

TEST_F(VoiceModeTest, TheApplicationsAreLoadedBeforeListeningWhenTheListIsEmpty) {
    install(QStringLiteral("Calculator"));
    startListening();
    ASSERT_TRUE(voiceController().apps().empty());
    startVoice();
    EXPECT_EQ(appLoads, 1);
    const auto grammar = engine->log->lastGrammar();
    EXPECT_NE(std::find(grammar.begin(), grammar.end(), QStringList{"open", "calculator"}),
              grammar.end());
    speak(QStringLiteral("open calculator"));
    EXPECT_TRUE(statusIs(QStringLiteral("Opened Calculator") + voiceSuffix));
}

TEST_F(VoiceModeTest, TheGrammarFollowsTheApplicationsWhileTheSessionRuns) {
    install(QStringLiteral("Calculator"));
    startListening();
    voiceController().setApps(installed);
    startVoice();
    install(QStringLiteral("Inkscape"));
    voiceController().setApps(installed);
    speak(QStringLiteral("open banana")); // the next phrase is decoded with the new grammar
    speak(QStringLiteral("open inkscape"));
    ASSERT_TRUE(statusIs(QStringLiteral("Opened Inkscape") + voiceSuffix));
    const auto grammar = engine->log->lastGrammar();
    EXPECT_NE(std::find(grammar.begin(), grammar.end(), QStringList{"open", "inkscape"}),
              grammar.end());
}

TEST_F(VoiceModeTest, ASnapDuringAPhraseEndsVoiceModeAndThePhraseSaysNothing) {
    install(QStringLiteral("Calculator"));
    startListening();
    voiceController().setApps(installed);
    startVoice();
    engine->log->say(QStringLiteral("open calculator"));
    const std::size_t before = fed();
    sound(0.3F); // speaking, no pause yet
    ASSERT_TRUE(waitFor([&] { return fed() > before; }));
    voiceController().run(1);
    EXPECT_EQ(voiceController().status(), QStringLiteral("Voice commands stopped"));
    for (int i = 0; i < 6; ++i) {
        sound(0);
    }
    // What must not happen is after a wait: the phrase, ended by the quiet, says nothing.
    QTest::qWait(400);
    EXPECT_EQ(voiceController().status(), QStringLiteral("Voice commands stopped"));
    EXPECT_FALSE(voiceController().busy());
    EXPECT_TRUE(workspace.launches.empty());
}

TEST_F(VoiceModeTest, AnOpenCommandEditorEndsVoiceModeAtTheNextPhrase) {
    install(QStringLiteral("Calculator"));
    startListening();
    voiceController().setApps(installed);
    startVoice();
    host.editor = true;
    speak(QStringLiteral("open calculator"));
    EXPECT_TRUE(statusIs(QStringLiteral("Voice commands stopped")));
    EXPECT_TRUE(workspace.launches.empty());
    EXPECT_FALSE(voiceController().busy());
    host.editor = false;
}

TEST_F(VoiceModeTest, PausingDuringTheSessionShowsNothingFromIt) {
    startListening();
    startVoice();
    voiceController().pause(QStringLiteral("Listening paused"));
    // What must not happen is after a wait: nothing of the ended session comes to the status.
    QTest::qWait(300);
    EXPECT_EQ(voiceController().status(), QStringLiteral("Listening paused"));
    EXPECT_FALSE(voiceController().busy());
    EXPECT_FALSE(voiceController().voiceTask().has_value());
}

} // namespace
} // namespace kestrola::test
