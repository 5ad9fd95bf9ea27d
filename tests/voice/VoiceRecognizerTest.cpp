// The speech session over a scripted recogniser: the end-of-phrase rule, the idle deadline,
// cancellation, what reaches the handler, and what makes a session fail to start.

#include "voice/VoiceRecognizer.h"
#include "voice/SampleConverter.h"

#include "support/Wait.h"
#include "voice/FakeSpeech.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

namespace kestrola::test {
namespace {

using Error = VoiceRecognizer::Error;
using Failure = VoiceRecognizer::Failure;
using Response = VoiceRecognizer::Response;

// At this rate the default 1600 frames of buffer() last 0.1 s, the unit in which the session tests
// count sound and quiet.
constexpr double rate = 16000;

// Builds one microphone buffer with its channels stored one after the other. With floatData false
// the samples are still filled in, so a test that passes it shows that the flag decides and not
// the content.
AudioBufferPtr buffer(float level, std::int64_t frames = 1600, int channels = 1,
                      float secondChannel = 0, bool floatData = true) {
    auto b = std::make_shared<AudioBuffer>();
    b->sampleRate = rate;
    b->frameLength = frames;
    b->channelCount = channels;
    b->hasFloatData = floatData;
    // Fills both channels with the second channel's level; the loop below then overwrites the
    // first `frames` samples, which are the first channel.
    b->samples.assign(static_cast<std::size_t>(frames * channels), secondChannel);
    for (std::int64_t i = 0; i < frames; ++i) {
        // The level at one sample only: the rule looks for any sample above it.
        b->samples[static_cast<std::size_t>(i)] = i == frames / 2 ? level : level / 4;
    }
    return b;
}

// ---- the end-of-phrase rule -------------------------------------------------------------------

struct RuleCase {
    // Printed when a check fails, since all the cases run in one loop.
    const char* name;
    // Buffers in order: level of the first channel (seconds each), and the answers expected.
    std::vector<std::pair<float, double>> buffers;
    // What include() returns for each buffer in turn; false marks the buffer that ends the phrase
    // and is not passed on.
    std::vector<bool> belongs;
    bool complete;
};

TEST(VoiceRecognizerUtterance, EndsAfterHalfASecondOfQuietThatFollowsSound) {
    // Quiet adds up over buffers once there has been sound: 0.25 s + 0.25 s reaches the half
    // second at the third buffer, while 0.4 s, a sound and another 0.4 s does not, because the
    // sound sets the count back to zero.
    const std::vector<RuleCase> cases = {
        {"quiet before any sound never ends a phrase",
         {{0, 0.4}, {0, 0.4}, {0, 0.4}},
         {true, true, true},
         false},
        {"0.5 s of quiet after sound ends it, and that buffer is not passed on",
         {{0.5F, 0.1}, {0, 0.25}, {0, 0.25}},
         {true, true, false},
         true},
        {"exactly 0.015 is quiet",
         {{0.5F, 0.1}, {0.015F, 0.3}, {0.015F, 0.3}},
         {true, true, false},
         true},
        {"just above 0.015 is sound",
         {{0.5F, 0.1}, {0.0151F, 0.3}, {0.0151F, 0.3}},
         {true, true, true},
         false},
        {"sound in between starts the count again",
         {{0.5F, 0.1}, {0, 0.4}, {0.5F, 0.1}, {0, 0.4}},
         {true, true, true, true},
         false},
        {"a negative sample counts by its size", {{-0.5F, 0.1}, {0, 0.5}}, {true, false}, true},
    };
    for (const RuleCase& c : cases) {
        // A new Utterance for each case, because heard sound and counted quiet carry over from one
        // include() to the next.
        VoiceRecognizer::Utterance utterance;
        std::vector<bool> answers;
        for (const auto& [level, seconds] : c.buffers) {
            // Seconds become frames here: 0.25 s is 4000 frames at 16 kHz.
            answers.push_back(
                utterance.include(*buffer(level, static_cast<std::int64_t>(seconds * rate))));
        }
        EXPECT_EQ(answers, c.belongs) << c.name;
        EXPECT_EQ(utterance.complete(), c.complete) << c.name;
    }
}

TEST(VoiceRecognizerUtterance, OnlyTheFirstChannelCountsAndBuffersWithoutFloatsChangeNothing) {
    VoiceRecognizer::Utterance utterance;
    // The loud second channel is ignored, so this buffer counts as 0.1 s of quiet.
    EXPECT_TRUE(utterance.include(*buffer(0, 1600, 2, 0.9F))); // loud second channel only
    EXPECT_FALSE(utterance.heardSound());
    // The first channel is loud here, but without float data the buffer is neither sound nor
    // quiet. It still belongs to the phrase.
    EXPECT_TRUE(utterance.include(*buffer(0.5F, 1600, 1, 0, false)));
    EXPECT_FALSE(utterance.heardSound());
    // Just the first buffer's 1600 / 16000 s. Had the second counted as quiet this would be 0.2,
    // and as sound it would be 0.
    EXPECT_EQ(utterance.silence(), 0.1);
}

// ---- conversion and set-up -------------------------------------------------------------------

TEST(VoiceRecognizerConvert, OutputRoomIsTheScaledLengthPlus32Frames) {
    // 4800 frames at a third of the rate are 1600, plus 32.
    EXPECT_EQ(SampleConverter::outputCapacity(4800, 16000.0 / 48000.0), 1632u);
    // 1024 × 16000 / 44100 is about 371.5, which is rounded up to 372 before the 32 are added.
    EXPECT_EQ(SampleConverter::outputCapacity(1024, 16000.0 / 44100.0), 372u + 32u);
    EXPECT_EQ(SampleConverter::outputCapacity(0, 1.0 / 3.0), 32u);
}

TEST(VoiceRecognizerConvert, AStereoRecordingBecomesMonoAtTheModelRateAndKeepsItsLevel) {
    // The input rate comes first, then the output rate.
    std::optional<SampleConverter> converter = SampleConverter::create(48000, 16000);
    ASSERT_TRUE(converter);
    std::vector<float> out;
    std::vector<float> all;
    for (int b = 0; b < 47; ++b) { // a second in 1024-frame buffers
        auto in = std::make_shared<AudioBuffer>();
        in->sampleRate = 48000;
        in->frameLength = 1024;
        in->channelCount = 2;
        in->samples.resize(2048);
        for (int i = 0; i < 1024; ++i) {
            // Time runs on across buffers, so the sine has no jump at a buffer's edge that could
            // disturb the measured peak.
            const double t = (b * 1024 + i) / 48000.0;
            in->samples[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t));
            // The second channel starts 1024 samples in. As both channels are equal, averaging
            // them keeps the level at 0.5, whereas adding them would double it.
            in->samples[1024 + i] = in->samples[i]; // the same on both channels
        }
        // An empty result means success. `out` holds this buffer's output alone, so it is
        // collected in `all` after each call.
        ASSERT_FALSE(converter->convert(*in, out));
        EXPECT_LE(out.size(), SampleConverter::outputCapacity(1024, 1.0 / 3.0));
        all.insert(all.end(), out.begin(), out.end());
    }
    // Less by the filter's delay (tens of milliseconds), never more.
    EXPECT_LE(static_cast<double>(all.size()), 47 * 1024 / 3.0 + 1);
    // 47 × 1024 frames are 48128, or about 16043 samples at 16 kHz. The 800 that may be missing
    // are 50 ms.
    EXPECT_GE(static_cast<double>(all.size()), 47 * 1024 / 3.0 - 800);
    float peak = 0;
    // The peak is taken from the second half, well past the filter's start, where the level has
    // not settled yet.
    for (std::size_t i = all.size() / 2; i < all.size(); ++i) {
        peak = std::max(peak, std::fabs(all[i]));
    }
    EXPECT_NEAR(peak, 0.5, 0.02);
    // A rate of zero gives no converter at all.
    EXPECT_FALSE(SampleConverter::create(0, 16000));
}

// The first case lists en_GB ahead of en_US, so the preference decides and not the order. A bare
// "en" counts as English, while "eo" shows that a shared first letter is not enough.
TEST(VoiceRecognizerSetUp, ChoosesAmericanEnglishThenAnyEnglish) {
    EXPECT_EQ(VoiceRecognizer::chooseLocale({"en_GB", "en_US"}), QStringLiteral("en_US"));
    EXPECT_EQ(VoiceRecognizer::chooseLocale({"de_DE", "en_GB"}), QStringLiteral("en_GB"));
    EXPECT_EQ(VoiceRecognizer::chooseLocale({"en"}), QStringLiteral("en"));
    EXPECT_EQ(VoiceRecognizer::chooseLocale({"fr_FR", "eo"}), std::nullopt);
    EXPECT_EQ(VoiceRecognizer::chooseLocale({}), std::nullopt);
}

// Gives the error of a failed creation, or nothing if a recogniser was made. That recogniser is
// destroyed on return, so this serves for checking set-up and not for listening.
std::optional<Error> createFailure(std::shared_ptr<const SpeechEngine> engine,
                                   AudioFormat format = {48000, 1, true, false}) {
    auto made = QCoro::waitFor(VoiceRecognizer::create(std::move(engine), format));
    if (auto* error = std::get_if<Error>(&made)) {
        return *error;
    }
    return std::nullopt;
}

TEST(VoiceRecognizerSetUp, FailsWithItsOwnTextsWithoutAModelOrAUsableFormat) {
    const Error missing = Error::of(Failure::missingModel);
    EXPECT_EQ(missing.description,
              QStringLiteral("Voice Command needs an installed English speech model."));
    EXPECT_EQ(Error::of(Failure::format).description,
              QStringLiteral("Couldn’t convert microphone audio."));
    EXPECT_EQ(Error::of(Failure::timeout).description, QStringLiteral("No voice command heard."));

    // No engine, no locales, no English locale and a model that fails to load all end in the same
    // error.
    EXPECT_EQ(createFailure(nullptr), missing);
    EXPECT_EQ(createFailure(std::make_shared<FakeSpeechEngine>(QStringList{})), missing);
    EXPECT_EQ(createFailure(std::make_shared<FakeSpeechEngine>(QStringList{"de_DE"})), missing);
    auto broken = std::make_shared<FakeSpeechEngine>();
    broken->failToLoad = true;
    EXPECT_EQ(createFailure(broken), missing);
    // Here the model is available and the sample rate of 0.5 is what cannot be used, so the format
    // error is reported instead.
    EXPECT_EQ(createFailure(std::make_shared<FakeSpeechEngine>(), {0.5, 1, true, false}),
              Error::of(Failure::format));
    EXPECT_EQ(createFailure(std::make_shared<FakeSpeechEngine>(QStringList{"en_GB"})),
              std::nullopt);
}

TEST(VoiceRecognizerStreams, EachSessionOfARecogniserHearsItsStreamFromItsOwnStart) {
    // The same 48 kHz stream twice through one recogniser: the decoder is fed the same number
    // of samples each time, none of them left in the resampler from the stream before.
    auto engine = std::make_shared<FakeSpeechEngine>();
    auto made = QCoro::waitFor(VoiceRecognizer::create(engine, {48000, 1, true, false}));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VoiceRecognizer>>(made));
    auto& recognizer = std::get<std::unique_ptr<VoiceRecognizer>>(made);
    // Runs one whole session and returns how many samples it fed. The stream is filled and
    // finished before listen() begins, so the result does not hang on timing.
    auto fed = [&] {
        auto stream = std::make_shared<VoiceStream>();
        for (int i = 0; i < 5; ++i) {
            auto b = std::make_shared<AudioBuffer>();
            b->sampleRate = 48000;
            // 4801 frames are 1600⅓ samples at 16 kHz, so each buffer leaves a fraction in the
            // resampler. Carried into the next session, such a remainder could change its count.
            b->frameLength = 4801; // not a whole number of 16 kHz samples
            b->channelCount = 1;
            b->hasFloatData = true;
            b->samples.assign(4801, 0.3F);
            stream->push(std::move(b));
        }
        stream->finish();
        // The log counts samples over all sessions, so the number before is taken off afterwards.
        // The inner lambda gives the mutex back before listen() starts; holding it on would make
        // the second lock below take the same mutex twice.
        const std::size_t before = [&] {
            std::lock_guard lock(engine->log->mutex);
            return engine->log->samples;
        }();
        VoiceRecognizer::Handler handler =
            [](VoiceRecognizer::Phrase) -> QCoro::Task<VoiceRecognizer::Response> {
            co_return VoiceRecognizer::Response::unmatched;
        };
        VoiceRecognizer::ListenOptions options;
        // The end of the stream is to end this session, not the clock.
        options.idleDeadline = false;
        EXPECT_EQ(QCoro::waitFor(recognizer->listen(stream, handler, {}, options)), std::nullopt);
        std::lock_guard lock(engine->log->mutex);
        return engine->log->samples - before;
    };
    const std::size_t first = fed();
    // Without this, two sessions that fed nothing would pass as equal.
    EXPECT_GT(first, 0u);
    EXPECT_EQ(fed(), first);
}

// ---- the session -----------------------------------------------------------------------------

class VoiceSession : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can use `recognizer`
    // without checking it.
    void SetUp() override {
        auto made = QCoro::waitFor(VoiceRecognizer::create(engine, {rate, 1, true, false}));
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VoiceRecognizer>>(made));
        recognizer = std::move(std::get<std::unique_ptr<VoiceRecognizer>>(made));
    }

    // A spoken phrase as the microphone gives it: a loud tenth of a second, then 0.6 s of quiet.
    void speak(const QString& heardAs, bool accepted = true) {
        // The transcript is queued before the sound is pushed, so that it is there when the phrase
        // ends. Five quiet buffers make the half second that ends it; the sixth falls after it.
        // Each call adds 0.7 s to the stream.
        engine->log->say(heardAs, accepted);
        stream->push(buffer(0.3F));
        for (int i = 0; i < 6; ++i) {
            stream->push(buffer(0));
        }
    }

    // Starts the session; `outcome` is set when listen ends.
    void start(std::function<Response(const VoiceRecognizer::Phrase&)> answer,
               VoiceRecognizer::ListenOptions options = {}) {
        // Kept in a member because the handler calls it long after start() has returned.
        answer_ = std::move(answer);
        // The task is not kept: a QCoro coroutine starts at once and runs on by itself. It uses
        // the fixture until listen() ends, which is why the tests wait for ended() before they
        // return.
        run(options);
    }

    // Waits for `outcome`, so a test that starts a second session has to reset it first or this
    // returns at once.
    bool ended(int timeoutMs = 10000) {
        return waitFor([this] { return outcome.has_value(); }, timeoutMs);
    }

    std::shared_ptr<FakeSpeechEngine> engine = std::make_shared<FakeSpeechEngine>();
    std::unique_ptr<VoiceRecognizer> recognizer;
    std::shared_ptr<VoiceStream> stream = std::make_shared<VoiceStream>();
    // A stop source stays stopped once asked, so it serves one cancelled session per test.
    std::stop_source stop;
    std::vector<VoiceRecognizer::Phrase> heard;
    // Sticky: one call of the handler off the main thread is enough to leave it true.
    bool offMainThread = false;
    // The outer optional says whether listen() has ended, the inner one whether it ended with an
    // error. A held nullopt is thus an end by stop, cancellation or the end of the stream.
    std::optional<std::optional<Error>> outcome;

private:
    QCoro::Task<> run(VoiceRecognizer::ListenOptions options) {
        VoiceRecognizer::Handler handler =
            [this](VoiceRecognizer::Phrase phrase) -> QCoro::Task<Response> {
            offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
            // Recorded before the answer is asked for, so the phrase that stops the session is in
            // `heard` too.
            heard.push_back(phrase);
            co_return answer_(phrase);
        };
        auto listening = recognizer->listen(stream, std::move(handler), stop.get_token(), options);
        outcome = co_await std::move(listening);
    }

    std::function<Response(const VoiceRecognizer::Phrase&)> answer_;
};

TEST_F(VoiceSession, HandsEachPhraseToTheHandlerOnTheMainThreadUntilItSaysStop) {
    start([](const auto& p) {
        return p.text == QLatin1String("cancel") ? Response::stop : Response::unmatched;
    });
    speak(QStringLiteral("open calculator"));
    // The full stop makes this differ from "cancel", so the handler answers unmatched and the
    // session goes on to the next phrase.
    speak(QStringLiteral("Cancel."), true);
    speak(QStringLiteral("cancel"));
    speak(QStringLiteral("never heard"));
    ASSERT_TRUE(ended());
    EXPECT_EQ(*outcome, std::nullopt);
    // The third phrase stops the session, so the fourth never reaches the handler although it is
    // already in the stream.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].text, QStringLiteral("open calculator"));
    EXPECT_EQ(heard[1].text, QStringLiteral("Cancel.")); // as transcribed, not normalised
    EXPECT_FALSE(offMainThread);
    // The phrase times come from the stream's clock: the second phrase starts 0.7 s in.
    EXPECT_NEAR(heard[1].start, 0.7, 1e-9);
    EXPECT_NEAR(heard[1].end, 0.8, 1e-9);
}

TEST_F(VoiceSession, APhraseThatStopsAfterACommandsFirstWordsWaitsForTheRest) {
    // Tenths of a second of sound: the first words, a pause, the rest if any, then "stop". The
    // first words end their phrase half a second into the pause; the rest may come up to 1.2 s
    // after that. The same whether loudness or the decoder's voice detector ends the phrases.
    struct Case {
        const char* name;
        const char* beginning;
        // Decides what happens when no rest comes: "close" is handed over after the wait, "open"
        // is dropped.
        bool whole;       // the first words are a command of their own
        int pause;        // quiet tenths after the first words
        const char* rest; // heard as the whole with the first words; null: none comes
        std::vector<const char*> heard;
    };
    // The wait starts 5 tenths into the pause. A pause of 16 leaves 1.1 s, just inside the 1.2 s;
    // one of 18 leaves 1.3 s, so the wait runs out before "stop" is spoken.
    const std::vector<Case> cases = {
        {"the rest a second later", "open", false, 10, "open calculator", {"open calculator"}},
        {"the rest at the end of the wait",
         "open",
         false,
         16,
         "open calculator",
         {"open calculator"}},
        {"no rest: a beginning does nothing", "open", false, 18, nullptr, {}},
        {"a command of its own, no rest", "close", true, 18, nullptr, {"close"}},
        {"a command of its own, then the rest", "close", true, 10, "close tab", {"close tab"}},
    };
    for (const bool byVoice : {false, true}) {
        SCOPED_TRACE(byVoice ? "by voice activity" : "by loudness");
        engine->log->voiceDetector = byVoice;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The last session ended with its stream, so each case gets a new one while the
            // recogniser stays the same.
            stream = std::make_shared<VoiceStream>();
            heard.clear();
            outcome.reset();
            // The log counts resumes over all cases, so each case compares with the count at its
            // own start.
            const int resumedBefore = engine->log->resumeCount();
            start([](const auto& p) {
                return p.text == QLatin1String("stop") ? Response::stop : Response::unmatched;
            });
            engine->log->sayBeginning(QString::fromLatin1(c.beginning), c.whole);
            stream->push(buffer(0.3F));
            for (int i = 0; i < c.pause; ++i) {
                stream->push(buffer(0));
            }
            if (c.rest) {
                speak(QString::fromLatin1(c.rest));
            }
            speak(QStringLiteral("stop"));
            ASSERT_TRUE(ended());
            QStringList texts;
            for (const VoiceRecognizer::Phrase& p : heard) {
                texts << p.text;
            }
            QStringList expected;
            for (const char* text : c.heard) {
                expected << QString::fromLatin1(text);
            }
            expected << QStringLiteral("stop");
            EXPECT_EQ(texts, expected);
            EXPECT_EQ(engine->log->resumeCount() - resumedBefore, 1); // one wait for the rest
            if (c.rest) { // one phrase from the first words to the end of the rest
                EXPECT_NEAR(heard[0].start, 0, 1e-9);
                // One tenth of first words, the pause and one tenth of the rest: with a pause of
                // 10 the phrase ends at 1.2 s.
                EXPECT_NEAR(heard[0].end, 0.1 * (c.pause + 2), 1e-9);
            }
        }
    }
    // The part below runs by loudness again.
    engine->log->voiceDetector = false;

    // A stream that ends in the wait: the phrase before it was complete, and stands.
    stream = std::make_shared<VoiceStream>();
    heard.clear();
    outcome.reset();
    start([](const auto&) { return Response::unmatched; });
    engine->log->sayBeginning(QStringLiteral("close"), true);
    stream->push(buffer(0.3F));
    // The phrase ends after five of these, and the other three put the end of the stream 0.3 s
    // into the wait.
    for (int i = 0; i < 8; ++i) {
        stream->push(buffer(0));
    }
    stream->finish();
    ASSERT_TRUE(ended());
    EXPECT_EQ(*outcome, std::nullopt);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, QStringLiteral("close"));
}

TEST_F(VoiceSession, PhrasesWithoutWordsAreDroppedUnlessAskedFor) {
    start([](const auto& p) {
        return p.text == QLatin1String("stop") ? Response::stop : Response::unmatched;
    });
    speak(QString());
    // Punctuation and spaces alone count as no words, just like an empty transcript.
    speak(QStringLiteral(" … !"));
    speak(QStringLiteral("stop"));
    ASSERT_TRUE(ended());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, QStringLiteral("stop"));
}

TEST_F(VoiceSession, KeepsWordlessAndRejectedPhrasesForATranscript) {
    VoiceRecognizer::ListenOptions options;
    // The session then hands over the phrase with no transcript as well, and rejected phrases
    // arrive with `accepted` false for the handler to judge.
    options.keepWordless = true;
    start([](const auto&) { return Response::unmatched; }, options);
    speak(QString(), false);
    speak(QStringLiteral("the weather is nice"), false);
    // Both phrases had their full quiet before this, so neither is cut off by the end of the
    // stream.
    stream->finish();
    ASSERT_TRUE(ended());
    EXPECT_EQ(*outcome, std::nullopt); // the stream ended
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_FALSE(heard[1].accepted);
    EXPECT_EQ(heard[1].text, QStringLiteral("the weather is nice"));
}

TEST_F(VoiceSession, SilenceEndsInTimeout) {
    VoiceRecognizer::ListenOptions options;
    options.idle = std::chrono::milliseconds(300);
    start([](const auto&) { return Response::matched; }, options);
    // A second of quiet audio is pushed at once and the stream stays open, so it is the 300 ms of
    // real time that end the session.
    for (int i = 0; i < 10; ++i) {
        stream->push(buffer(0));
    }
    ASSERT_TRUE(ended());
    EXPECT_EQ(*outcome, Error::of(Failure::timeout));
    EXPECT_TRUE(heard.empty());
}

TEST_F(VoiceSession, UnmatchedPhrasesLeaveTheDeadlineWhereItWas) {
    VoiceRecognizer::ListenOptions options;
    options.idle = std::chrono::milliseconds(1000);
    start([](const auto&) { return Response::unmatched; }, options);
    speak(QStringLiteral("open nothing"));
    QTest::qWait(300); // the times between phrases are what is tested here
    speak(QStringLiteral("open nothing again"));
    QTest::qWait(1200); // past the first deadline
    // Pushed about 1.5 s in, after the session has timed out, so it is missing from the two
    // phrases heard.
    speak(QStringLiteral("too late"));
    ASSERT_TRUE(ended());
    EXPECT_EQ(*outcome, Error::of(Failure::timeout));
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(VoiceSession, AMatchedPhraseLateInTheWindowMovesTheDeadline) {
    VoiceRecognizer::ListenOptions options;
    options.idle = std::chrono::milliseconds(1000);
    start(
        [](const auto& p) {
            return p.text == QLatin1String("cancel") ? Response::stop : Response::matched;
        },
        options);
    QTest::qWait(750);                        // the times between phrases are what is tested here
    speak(QStringLiteral("open calculator")); // answered about 0.8 s in
    QTest::qWait(700);                        // past the first deadline, before the moved one
    // Spoken about 1.45 s in. The first deadline was at 1 s, but the match at about 0.8 s moved it
    // to about 1.8 s, so "cancel" is still heard and the session ends without a timeout.
    speak(QStringLiteral("cancel"));
    ASSERT_TRUE(ended());
    EXPECT_EQ(*outcome, std::nullopt);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].text, QStringLiteral("cancel"));
}

TEST_F(VoiceSession, CancellationEndsThePhraseInProgressAtOnce) {
    start([](const auto&) { return Response::matched; });
    // No quiet follows, so the phrase cannot end by itself.
    for (int i = 0; i < 5; ++i) {
        stream->push(buffer(0.3F)); // still speaking
    }
    // Waits until the decoder has samples; a stop before that could find no phrase in progress to
    // cancel.
    ASSERT_TRUE(waitFor([this] {
        std::lock_guard lock(engine->log->mutex);
        return engine->log->samples > 0;
    }));
    stop.request_stop();
    ASSERT_TRUE(ended());
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_TRUE(heard.empty());
    // The decoder is told to drop the phrase and is not asked for a transcript, so nothing reaches
    // the handler.
    EXPECT_EQ(engine->log->cancelCount(), 1);
    EXPECT_EQ(engine->log->finishCount(), 0);
}

TEST_F(VoiceSession, AStreamThatEndsMidPhraseDropsThePhrase) {
    // A transcript is ready, so an empty `heard` shows that the phrase was dropped and not merely
    // wordless.
    engine->log->say(QStringLiteral("open calculator"));
    start([](const auto&) { return Response::matched; });
    stream->push(buffer(0.3F));
    stream->finish();
    ASSERT_TRUE(ended());
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_TRUE(heard.empty());
}

TEST_F(VoiceSession, ARecogniserErrorEndsTheSessionWithItsText) {
    engine->log->feedFailure = QStringLiteral("The speech recogniser failed.");
    start([](const auto&) { return Response::matched; });
    speak(QStringLiteral("open calculator"));
    ASSERT_TRUE(ended());
    ASSERT_TRUE(outcome->has_value());
    // The recogniser's own message comes without a Failure kind, so callers have to show the
    // description and cannot rely on the kind.
    EXPECT_EQ((*outcome)->failure, std::nullopt);
    EXPECT_EQ((*outcome)->description, QStringLiteral("The speech recogniser failed."));
}

TEST_F(VoiceSession, AMicrophoneWithoutFloatSamplesNeverCompletesAPhrase) {
    VoiceRecognizer::ListenOptions options;
    options.idle = std::chrono::milliseconds(300);
    start([](const auto&) { return Response::matched; }, options);
    for (int i = 0; i < 10; ++i) {
        // Loud and quiet buffers alternate, but without float data neither changes the utterance.
        // No phrase is finished and the idle deadline ends the session.
        stream->push(buffer(0.5F, 1600, 1, 0, false));
        stream->push(buffer(0, 1600, 1, 0, false));
    }
    ASSERT_TRUE(ended());
    EXPECT_EQ(*outcome, Error::of(Failure::timeout));
    EXPECT_EQ(engine->log->finishCount(), 0);
}

TEST_F(VoiceSession, NewPhrasesReachTheDecoderBeforeTheNextPhrase) {
    recognizer->setPhrases({{"open", "calculator"}});
    start([this](const auto&) {
        // Called from inside the handler, between two phrases, so the new grammar has to be in
        // place before the second one is decoded.
        recognizer->setPhrases({{"open", "gimp"}});
        return Response::unmatched;
    });
    speak(QStringLiteral("open calculator"));
    // The handler records the phrase and sets the new grammar without a pause in between, so once
    // the phrase is seen here the grammar has been handed over too.
    ASSERT_TRUE(waitFor([this] { return heard.size() == 1; }));
    speak(QStringLiteral("open gimp"));
    ASSERT_TRUE(waitFor([this] { return heard.size() == 2; }));
    // The handler never answers stop in this test, so the session is ended from outside before the
    // log is read.
    stop.request_stop();
    ASSERT_TRUE(ended());
    std::lock_guard lock(engine->log->mutex);
    ASSERT_GE(engine->log->grammars.size(), 2u);
    EXPECT_EQ(engine->log->grammars[0], (std::vector<QStringList>{{"open", "calculator"}}));
    EXPECT_EQ(engine->log->grammars[1], (std::vector<QStringList>{{"open", "gimp"}}));
}

} // namespace
} // namespace kestrola::test
