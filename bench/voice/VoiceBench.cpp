// Measures the speech session's recogniser on a corpus of recordings: how many commands come out
// exactly, how many ordinary sentences are taken as a command, in each room of the corpus; how
// long after the speech the voice detector ends the phrase; how fast it decodes, how long the
// answer takes after the phrase's end, and the process's peak memory.
//
//   voice_benchmark MANIFEST [--loop-entry P] [--loop-step P] [--coverage C] [--no-loop]
//       [--partial P] [--suppress N] [--likelihood N] [--gain] [--raw] [--run N] [--margin DB]
//       [--speaker DB] [--onset DB] [--background S] [--floor RMS]
//       [--phrase TEXT]... [--scores] [--session]
//
// Each line of MANIFEST is a recording's path, a tab, the phrase it says when it is a command
// (nothing for an ordinary sentence), and optionally a tab, the end of its speech in seconds,
// a tab and the name of its room. The grammar is built as voice mode builds it: the installed
// applications (XDG folders), the built-in commands and the --phrase texts as user commands.
// --no-loop --coverage 0 gives the grammar alone: every phrase is heard as its closest command.
// The settings default to the recogniser's own.
// With --session, each recording goes through a voice session as voice mode hears it (one
// phrase per pause, a command's beginning waiting for its rest), and every accepted phrase
// counts as an action: a recording is right when its only action is its command's (the verbs
// that open count as one), and each other action is a wrong one.
#include "platform/fake/MemoryPreferencesStore.h"
#include "platform/linux/AudioFile.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "settings/CommandLibrary.h"
#include "voice/SampleConverter.h"
#include "voice/VoiceCommand.h"
#include "voice/VoiceGrammar.h"
#include "voice/VoiceRecognizer.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace kestrola;

namespace {

struct Sample {
    QString path;
    QString expected; // empty: an ordinary sentence
    QString condition;
    double speechEnd = -1; // seconds into the recording, when known
    double phraseEnd = -1; // seconds fed when the phrase ended
    QString text;
    bool accepted = false;
    bool heard = false; // the end-of-phrase rule fired
    double score = 0;
    double seconds = 0; // audio fed
    double work = 0;    // seconds spent converting and decoding
    double latency = 0; // seconds from the rule firing to the answer
};

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

bool isCorrect(const Sample& s) {
    return s.heard && s.accepted && VoiceCommand::words(s.text) == VoiceCommand::words(s.expected);
}

bool isFalseAccept(const Sample& s) {
    return s.heard && s.accepted;
}

// Commands heard exactly, commands that ran another command, and ordinary sentences taken as one.
struct Tally {
    int commands = 0, correct = 0, wrong = 0, sentences = 0, accepted = 0;

    explicit Tally(const std::vector<Sample>& samples) {
        for (const Sample& s : samples) {
            if (s.expected.isEmpty()) {
                ++sentences;
                accepted += isFalseAccept(s);
            } else {
                ++commands;
                correct += isCorrect(s);
                wrong += !isCorrect(s) && isFalseAccept(s);
            }
        }
    }
    double percentRight() const { return commands ? 100.0 * correct / commands : 0.0; }
    double percentAccepted() const { return sentences ? 100.0 * accepted / sentences : 0.0; }
};

void report(const std::vector<Sample>& all) {
    QStringList conditions;
    for (const Sample& s : all) {
        if (!conditions.contains(s.condition)) {
            conditions.append(s.condition);
        }
    }
    for (const QString& condition : conditions) {
        std::vector<Sample> samples;
        std::vector<double> delays;
        int unended = 0;
        for (const Sample& s : all) {
            if (s.condition != condition) {
                continue;
            }
            samples.push_back(s);
            if (s.speechEnd >= 0 && s.phraseEnd >= 0) {
                delays.push_back(s.phraseEnd - s.speechEnd);
            } else if (s.speechEnd >= 0) {
                ++unended;
            }
        }
        const Tally t(samples);
        std::sort(delays.begin(), delays.end());
        std::printf("%-8s commands %4d/%-4d %5.1f%% right, %d wrong; sentences accepted %3d/%-3d "
                    "%4.1f%%; phrase end after the speech: median %.2f s, worst %.2f s, %d not "
                    "ended in the recording\n",
                    condition.isEmpty() ? "all" : qPrintable(condition), t.correct, t.commands,
                    t.percentRight(), t.wrong, t.accepted, t.sentences, t.percentAccepted(),
                    delays.empty() ? 0.0 : delays[delays.size() / 2],
                    delays.empty() ? 0.0 : delays.back(), unended);
    }
    const Tally t(all);
    std::printf("commands recognised exactly %d/%d (%.1f%%), ordinary sentences accepted %d/%d "
                "(%.1f%%)\n",
                t.correct, t.commands, t.percentRight(), t.accepted, t.sentences,
                t.percentAccepted());
}

std::vector<AudioBufferPtr> readBuffers(AudioFile& file, double quietSeconds) {
    const AudioFormat format = file.format();
    std::vector<AudioBufferPtr> buffers;
    while (AudioBufferPtr b = file.read(1024)) {
        buffers.push_back(std::move(b));
    }
    for (int i = 0; i < std::ceil(quietSeconds * format.sampleRate / 1024.0); ++i) {
        auto quiet = std::make_shared<AudioBuffer>();
        quiet->sampleRate = format.sampleRate;
        quiet->channelCount = format.channelCount;
        quiet->frameLength = 1024;
        quiet->samples.assign(static_cast<std::size_t>(1024 * format.channelCount), 0.0F);
        buffers.push_back(std::move(quiet));
    }
    return buffers;
}

// What a command does: "launch" and "switch to" open as "open" does.
QString action(const QString& text) {
    QStringList words = VoiceCommand::words(text);
    if (words.value(0) == QLatin1String("launch")) {
        words[0] = QStringLiteral("open");
    } else if (words.value(0) == QLatin1String("switch") && words.value(1) == QLatin1String("to")) {
        words.removeFirst();
        words[0] = QStringLiteral("open");
    }
    return words.join(u' ');
}

int runSessions(std::vector<Sample>& samples, const PocketSphinxEngine::Options& options,
                const CommandLibrary& library, bool scores) {
    auto made = QCoro::waitFor(
        VoiceRecognizer::create(std::make_shared<PocketSphinxEngine>(options), AudioFormat{}));
    if (auto* error = std::get_if<VoiceRecognizer::Error>(&made)) {
        std::fprintf(stderr, "voice_benchmark: %s\n", qPrintable(error->description));
        return 1;
    }
    auto& recognizer = std::get<std::unique_ptr<VoiceRecognizer>>(made);
    const std::vector<Assignment> apps = Assignment::installedApps(DesktopEntries());
    recognizer->setPhrases(VoiceGrammar::phrases(apps, library), VoiceGrammar::sayings(apps));
    int commands = 0, right = 0, rejected = 0, wrongRecordings = 0, wrongActions = 0;
    int sentences = 0, accepted = 0;
    for (Sample& sample : samples) {
        AudioFile file;
        if (const auto failed = file.open(sample.path)) {
            std::fprintf(stderr, "voice_benchmark: %s\n", qPrintable(*failed));
            return 1;
        }
        // Two seconds of quiet after it: longer than a beginning waits for its rest.
        const std::vector<AudioBufferPtr> buffers = readBuffers(file, 2);
        auto stream = std::make_shared<VoiceStream>(buffers.size() + 1);
        for (const AudioBufferPtr& b : buffers) {
            stream->push(b);
        }
        stream->finish();
        QStringList actions;
        auto handle =
            [&actions](VoiceRecognizer::Phrase phrase) -> QCoro::Task<VoiceRecognizer::Response> {
            if (phrase.accepted && !phrase.text.isEmpty()) {
                actions << phrase.text;
            }
            co_return VoiceRecognizer::Response::unmatched;
        };
        VoiceRecognizer::ListenOptions listening;
        listening.idleDeadline = false;
        if (const auto failed = QCoro::waitFor(recognizer->listen(stream, handle, {}, listening))) {
            std::fprintf(stderr, "voice_benchmark: %s\n", qPrintable(failed->description));
            return 1;
        }
        const QString want = action(sample.expected);
        int wrong = 0;
        for (const QString& done : actions) {
            wrong += action(done) != want;
        }
        if (sample.expected.isEmpty()) {
            ++sentences;
            accepted += !actions.isEmpty();
        } else {
            ++commands;
            right += actions.size() == 1 && wrong == 0;
            rejected += actions.isEmpty();
        }
        wrongActions += wrong;
        wrongRecordings += wrong > 0;
        if (scores) {
            std::printf("%-30s | %-40s | %s\n", qPrintable(sample.expected),
                        qPrintable(actions.join(QStringLiteral(" / "))), qPrintable(sample.path));
        }
    }
    std::printf("sessions: commands right %d/%d (%.1f%%), rejected %d, recordings with a wrong "
                "action %d (%d wrong actions); ordinary sentences with an action %d/%d\n",
                right, commands, commands ? 100.0 * right / commands : 0.0, rejected,
                wrongRecordings, wrongActions, accepted, sentences);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr,
                     "usage: voice_benchmark MANIFEST [--loop-entry P] [--loop-step P] "
                     "[--coverage C] [--no-loop] [--partial P] [--suppress N] [--likelihood N] "
                     "[--gain] [--raw] [--run N] [--margin DB] [--speaker DB] [--onset DB] "
                     "[--background S] [--floor RMS] [--phrase TEXT]... [--scores] [--session]\n");
        return 2;
    }
    const QString manifest = args.takeFirst();
    PocketSphinxEngine::Options options;
    bool scores = false;
    bool session = false;
    // The built-in commands, as a new user has them, and the --phrase texts.
    MemoryPreferencesStore store;
    CommandLibrary library = CommandLibrary::load(store);
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--loop-entry") && !args.isEmpty()) {
            options.otherSpeechEntry = args.takeFirst().toDouble();
        } else if (arg == QLatin1String("--loop-step") && !args.isEmpty()) {
            options.otherSpeechStep = args.takeFirst().toDouble();
        } else if (arg == QLatin1String("--partial") && !args.isEmpty()) {
            options.partialPhrase = args.takeFirst().toDouble();
        } else if (arg == QLatin1String("--coverage") && !args.isEmpty()) {
            options.minimumCoverage = args.takeFirst().toDouble();
        } else if (arg == QLatin1String("--no-loop")) {
            options.phoneLoop = false;
        } else if (arg == QLatin1String("--suppress") && !args.isEmpty()) {
            options.frontEnd.noiseSuppression = args.takeFirst().toInt();
        } else if (arg == QLatin1String("--likelihood") && !args.isEmpty()) {
            options.frontEnd.voiceLikelihood = args.takeFirst().toInt();
        } else if (arg == QLatin1String("--gain")) {
            options.frontEnd.gainControl = true;
        } else if (arg == QLatin1String("--raw")) {
            options.decodeCleaned = false;
        } else if (arg == QLatin1String("--run") && !args.isEmpty()) {
            options.speechRun = args.takeFirst().toInt();
        } else if (arg == QLatin1String("--margin") && !args.isEmpty()) {
            options.backgroundMargin = args.takeFirst().toDouble();
        } else if (arg == QLatin1String("--speaker") && !args.isEmpty()) {
            options.speakerRange = args.takeFirst().toDouble();
        } else if (arg == QLatin1String("--onset") && !args.isEmpty()) {
            options.speakerOnsetRange = args.takeFirst().toDouble();
        } else if (arg == QLatin1String("--background") && !args.isEmpty()) {
            options.backgroundSeconds = args.takeFirst().toDouble();
        } else if (arg == QLatin1String("--floor") && !args.isEmpty()) {
            options.noiseFloor = args.takeFirst().toDouble();
        } else if (arg == QLatin1String("--phrase") && !args.isEmpty()) {
            const QString phrase = args.takeFirst();
            library.entries.emplace(
                QUuid::createUuid(),
                CommandLibrary::Entry{phrase, QStringLiteral("true"), phrase, std::nullopt});
        } else if (arg == QLatin1String("--scores")) {
            scores = true;
        } else if (arg == QLatin1String("--session")) {
            session = true;
        } else {
            std::fprintf(stderr, "voice_benchmark: unknown argument %s\n", qPrintable(arg));
            return 2;
        }
    }

    std::vector<Sample> samples;
    QFile list(manifest);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "voice_benchmark: cannot read %s\n", qPrintable(manifest));
        return 1;
    }
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const QStringList parts = line.split(u'\t');
        Sample sample;
        sample.path = parts.value(0);
        sample.expected = parts.value(1).trimmed();
        bool known = false;
        const double end = parts.value(2).toDouble(&known);
        sample.speechEnd = known ? end : -1;
        sample.condition = parts.value(3).trimmed();
        samples.push_back(sample);
    }

    if (session) {
        return runSessions(samples, options, library, scores);
    }

    const PocketSphinxEngine engine(options);
    QString problem;
    const auto startLoad = std::chrono::steady_clock::now();
    std::unique_ptr<SpeechDecoder> decoder =
        engine.createDecoder(QStringLiteral("en_US"), &problem);
    if (!decoder) {
        std::fprintf(stderr, "voice_benchmark: %s\n", qPrintable(problem));
        return 1;
    }
    const std::vector<Assignment> apps = Assignment::installedApps(DesktopEntries());
    const std::vector<QStringList> phrases = VoiceGrammar::phrases(apps, library);
    if (const auto failed = decoder->setPhrases(phrases, VoiceGrammar::sayings(apps))) {
        std::fprintf(stderr, "voice_benchmark: %s\n", qPrintable(*failed));
        return 1;
    }
    const double loadSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startLoad).count();

    std::vector<float> converted;
    for (Sample& sample : samples) {
        AudioFile file;
        if (const auto failed = file.open(sample.path)) {
            std::fprintf(stderr, "voice_benchmark: %s\n", qPrintable(*failed));
            return 1;
        }
        const AudioFormat format = file.format();
        const std::vector<AudioBufferPtr> buffers = readBuffers(file, 1); // a second of quiet
        std::optional<SampleConverter> converter =
            SampleConverter::create(format.sampleRate, decoder->sampleRate());
        // The phrase ends as a voice session ends it: by the decoder's voice detector.
        const auto begin = std::chrono::steady_clock::now();
        decoder->startPhrase();
        const double fileSeconds = static_cast<double>(file.frameCount()) / format.sampleRate;
        for (const AudioBufferPtr& buffer : buffers) {
            sample.seconds += static_cast<double>(buffer->frameLength) / buffer->sampleRate;
            converter->convert(*buffer, converted);
            decoder->feed(converted.data(), converted.size());
            const SpeechDecoder::Activity heard =
                decoder->activity().value_or(SpeechDecoder::Activity{});
            if (heard.heardSpeech && heard.silence >= VoiceRecognizer::endSilenceSeconds) {
                sample.heard = true;
                if (sample.seconds <= fileSeconds) {
                    sample.phraseEnd = sample.seconds;
                }
                break;
            }
        }
        const auto fired = std::chrono::steady_clock::now();
        SpeechDecoder::Result result;
        if (sample.heard) {
            decoder->finishPhrase(result);
        } else {
            decoder->cancelPhrase();
        }
        const auto answered = std::chrono::steady_clock::now();
        sample.text = result.text;
        sample.accepted = result.accepted;
        sample.score = result.score;
        sample.work = std::chrono::duration<double>(answered - begin).count();
        sample.latency = std::chrono::duration<double>(answered - fired).count();
        if (scores) {
            std::printf("%9.1f %-8s %-30s | %-30s | %s\n", result.score,
                        result.accepted     ? "accepted"
                        : result.incomplete ? "partial"
                                            : "rejected",
                        qPrintable(sample.expected), qPrintable(result.text),
                        qPrintable(sample.path));
        }
    }

    double audio = 0, work = 0, worstLatency = 0;
    std::vector<double> latencies;
    for (const Sample& s : samples) {
        audio += s.seconds;
        work += s.work;
        latencies.push_back(s.latency);
        worstLatency = std::max(worstLatency, s.latency);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "recordings %zu, audio %.1f s, model and grammar load %.2f s, %zu grammar phrases\n",
        samples.size(), audio, loadSeconds, phrases.size());
    std::printf("real-time factor %.3f; answer after the end of phrase: median %.0f ms, "
                "95th %.0f ms, worst %.0f ms; peak memory %.1f MB\n",
                audio > 0 ? work / audio : 0.0,
                latencies.empty() ? 0.0 : 1000 * latencies[latencies.size() / 2],
                latencies.empty() ? 0.0 : 1000 * latencies[latencies.size() * 95 / 100],
                1000 * worstLatency, peakKilobytes() / 1024.0);
    report(samples);
    return 0;
}
