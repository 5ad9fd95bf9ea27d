// How soon a voice session can hear its first phrase: from the voice gesture to the moment the
// recogniser starts on the first phrase with the grammar in place, for a recogniser made ready
// when listening started (what voice mode does) and for one made at the gesture. Also how long
// making one ready takes, which listening start pays off the main thread.
//
//   voice_start_benchmark [ROUNDS]
//
// The grammar is built as voice mode builds it: the installed applications (XDG folders) and
// the built-in commands.
#include "platform/fake/MemoryPreferencesStore.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "settings/CommandLibrary.h"
#include "voice/VoiceGrammar.h"
#include "voice/VoiceRecognizer.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stop_token>
#include <vector>

using namespace kestrola;

namespace {

using Clock = std::chrono::steady_clock;

// When the decoder was last given a grammar and last started a phrase.
struct Marks {
    std::atomic<Clock::rep> phrasesSet{0};
    std::atomic<Clock::rep> phraseStarted{0};
};

Clock::rep now() {
    return Clock::now().time_since_epoch().count();
}

class MarkingDecoder : public SpeechDecoder {
public:
    MarkingDecoder(std::unique_ptr<SpeechDecoder> decoder, std::shared_ptr<Marks> marks)
        : decoder_(std::move(decoder))
        , marks_(std::move(marks)) {}
    double sampleRate() const override { return decoder_->sampleRate(); }
    std::optional<QString> setPhrases(const std::vector<QStringList>& phrases,
                                      const Sayings& sayings) override {
        auto result = decoder_->setPhrases(phrases, sayings);
        marks_->phrasesSet = now();
        return result;
    }
    std::optional<QString> startPhrase() override {
        auto result = decoder_->startPhrase();
        marks_->phraseStarted = now();
        return result;
    }
    std::optional<QString> feed(const float* samples, std::size_t count) override {
        return decoder_->feed(samples, count);
    }
    std::optional<QString> finishPhrase(Result& result) override {
        return decoder_->finishPhrase(result);
    }
    std::optional<QString> resumePhrase() override { return decoder_->resumePhrase(); }
    void cancelPhrase() override { decoder_->cancelPhrase(); }

private:
    std::unique_ptr<SpeechDecoder> decoder_;
    std::shared_ptr<Marks> marks_;
};

class MarkingEngine : public SpeechEngine {
public:
    std::shared_ptr<Marks> marks = std::make_shared<Marks>();
    QStringList installedLocales() const override { return engine_.installedLocales(); }
    std::unique_ptr<SpeechDecoder> createDecoder(const QString& locale,
                                                 QString* error) const override {
        auto decoder = engine_.createDecoder(locale, error);
        if (!decoder) {
            return nullptr;
        }
        return std::make_unique<MarkingDecoder>(std::move(decoder), marks);
    }

private:
    PocketSphinxEngine engine_;
};

void runUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

std::unique_ptr<VoiceRecognizer> make(std::shared_ptr<MarkingEngine> engine) {
    auto made = QCoro::waitFor(VoiceRecognizer::create(engine, AudioFormat{}));
    if (auto* recognizer = std::get_if<std::unique_ptr<VoiceRecognizer>>(&made)) {
        return std::move(*recognizer);
    }
    std::fprintf(stderr, "voice_start_benchmark: %s\n",
                 qPrintable(std::get<VoiceRecognizer::Error>(made).description));
    std::exit(1);
}

// Listens until the first phrase has started, then stops; gives the start's mark.
Clock::rep firstPhrase(VoiceRecognizer& recognizer, const std::shared_ptr<Marks>& marks) {
    marks->phraseStarted = 0;
    auto stream = std::make_shared<VoiceStream>();
    std::stop_source stop;
    bool ended = false;
    auto handle = [](VoiceRecognizer::Phrase) -> QCoro::Task<VoiceRecognizer::Response> {
        co_return VoiceRecognizer::Response::unmatched;
    };
    auto session = [&]() -> QCoro::Task<> {
        co_await recognizer.listen(stream, handle, stop.get_token());
        ended = true;
    };
    auto task = session();
    runUntil([&] { return marks->phraseStarted.load() != 0; });
    const Clock::rep started = marks->phraseStarted;
    stop.request_stop();
    runUntil([&] { return ended; });
    return started;
}

double milliseconds(Clock::rep from, Clock::rep to) {
    return std::chrono::duration<double, std::milli>(Clock::duration(to - from)).count();
}

void print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-58s median %7.2f ms, worst %7.2f ms\n", what, ms[ms.size() / 2], ms.back());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    MemoryPreferencesStore store;
    const CommandLibrary library = CommandLibrary::load(store);
    const std::vector<Assignment> apps = Assignment::installedApps(DesktopEntries());
    const std::vector<QStringList> phrases = VoiceGrammar::phrases(apps, library);
    const SpeechDecoder::Sayings sayings = VoiceGrammar::sayings(apps);

    std::vector<double> ready, prepared, cold;
    for (int round = 0; round < rounds; ++round) {
        {
            // Made ready when listening starts; the gesture comes once it is.
            auto engine = std::make_shared<MarkingEngine>();
            const Clock::rep listening = now();
            std::unique_ptr<VoiceRecognizer> recognizer = make(engine);
            recognizer->setPhrases(phrases, sayings);
            runUntil([&] { return engine->marks->phrasesSet.load() != 0; });
            ready.push_back(milliseconds(listening, engine->marks->phrasesSet));
            const Clock::rep gesture = now();
            prepared.push_back(milliseconds(gesture, firstPhrase(*recognizer, engine->marks)));
        }
        {
            // Made at the gesture.
            auto engine = std::make_shared<MarkingEngine>();
            const Clock::rep gesture = now();
            std::unique_ptr<VoiceRecognizer> recognizer = make(engine);
            recognizer->setPhrases(phrases, sayings);
            cold.push_back(milliseconds(gesture, firstPhrase(*recognizer, engine->marks)));
        }
    }
    std::printf("%d rounds, %zu grammar phrases\n", rounds, phrases.size());
    print("gesture to first phrase, recogniser ready at listening:", prepared);
    print("gesture to first phrase, recogniser made at the gesture:", cold);
    print("making it ready at listening start (off the main thread):", ready);
    return 0;
}
