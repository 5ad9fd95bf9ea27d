// `kestrola parse`: how the voice grammar reads a phrase against the installed applications, for
// checking what a spoken command would do. `kestrola transcribe`: what a voice session hears in a
// recording.
#include "cli/Commands.h"
#include "platform/PreferencesStore.h"
#include "platform/linux/AudioFile.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/JsonPreferencesStore.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "settings/Assignment.h"
#include "settings/CommandLibrary.h"
#include "voice/VoiceCommand.h"
#include "voice/VoiceGrammar.h"
#include "voice/VoiceRecognizer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrola::cli {

namespace {

QJsonObject toJson(const VoiceCommand& command) {
    auto withApp = [&](const char* name) {
        return QJsonObject{
            {QStringLiteral("command"), QLatin1String(name)},
            {QStringLiteral("id"), command.app()->bundleID},
            {QStringLiteral("name"), command.app()->displayName()},
        };
    };
    switch (command.kind()) {
    case VoiceCommand::Kind::open:
        return withApp("open");
    case VoiceCommand::Kind::close:
        return withApp("close");
    case VoiceCommand::Kind::cancel:
        return {{QStringLiteral("command"), QStringLiteral("cancel")}};
    case VoiceCommand::Kind::unknown:
        return {{QStringLiteral("command"), QStringLiteral("unknown")}};
    case VoiceCommand::Kind::ambiguous:
        return {{QStringLiteral("command"), QStringLiteral("ambiguous")}};
    }
    return {};
}

} // namespace

int runParse(const Arguments& arguments) {
    const QString phrase = *arguments.operand(0);
    const bool shortNames = !arguments.isSet("--no-short-names");

    const DesktopEntries catalog;
    const VoiceCommand command =
        VoiceCommand::parse(phrase, Assignment::installedApps(catalog), shortNames);
    const QByteArray text = QJsonDocument(toJson(command)).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

namespace {

// The user's settings as voice mode reads them, never written back: what loading adds (the
// built-in commands) stays in memory.
class ReadOnlyStore : public PreferencesStore {
public:
    explicit ReadOnlyStore(const PreferencesStore& store)
        : store_(store) {}
    std::optional<PreferenceValue> object(const QString& key) const override {
        if (const auto it = written_.find(key); it != written_.end()) {
            return it->second;
        }
        return store_.object(key);
    }
    std::optional<QJsonValue> table(const QString& key) const override {
        if (written_.contains(key)) {
            return PreferencesStore::table(key);
        }
        return store_.table(key);
    }
    std::optional<QString> setObject(const QString& key,
                                     std::optional<PreferenceValue> value) override {
        written_[key] = std::move(value);
        return std::nullopt;
    }
    std::optional<QString> loadProblem() const override { return store_.loadProblem(); }
    QString name() const override { return store_.name(); }
    KeptCopy keepCopy() override { return {}; }

private:
    const PreferencesStore& store_;
    std::map<QString, std::optional<PreferenceValue>> written_;
};

constexpr std::int64_t framesPerBuffer = 1024;
// Buffers read ahead of the session: about 1.4 s at 48 kHz, whatever the recording's length.
constexpr std::size_t buffersAhead = 64;

// Holds the file's reader back while `limit` buffers it gave are still in use. A voice stream
// drops its oldest buffers when the session falls behind, as it must for a live microphone; a
// recording is read far faster than it is decoded, and none of it may be lost.
class BufferGate {
public:
    explicit BufferGate(std::size_t limit)
        : limit_(limit) {}

    // Waits for room for one more buffer; false once closed.
    bool enter() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return inUse_ < limit_ || closed_; });
        if (closed_) {
            return false;
        }
        ++inUse_;
        return true;
    }
    void leave() {
        {
            std::lock_guard lock(mutex_);
            --inUse_;
        }
        room_.notify_all();
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        room_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::size_t limit_;
    std::size_t inUse_ = 0;
    bool closed_ = false;
};

// `buffer`, counted by the gate until its last holder lets it go.
AudioBufferPtr gated(const std::shared_ptr<BufferGate>& gate, AudioBufferPtr buffer) {
    const AudioBuffer* samples = buffer.get();
    return AudioBufferPtr(samples, [gate, buffer = std::move(buffer)](const AudioBuffer*) mutable {
        buffer.reset();
        gate->leave();
    });
}

// The reader's thread: the whole recording, then a second of silence so that a phrase that
// runs to the end of the file still meets its pause. Stops early when the gate closes.
void feed(AudioFile& file, const AudioFormat& format, VoiceStream& stream,
          const std::shared_ptr<BufferGate>& gate) {
    auto push = [&](AudioBufferPtr buffer) {
        if (!gate->enter()) {
            return false;
        }
        stream.push(gated(gate, std::move(buffer)));
        return true;
    };
    bool reading = true;
    while (reading) {
        AudioBufferPtr buffer = file.read(framesPerBuffer);
        if (!buffer) {
            break;
        }
        reading = push(std::move(buffer));
    }
    auto makeSilence = [&](std::int64_t frames) {
        auto silence = std::make_shared<AudioBuffer>();
        silence->sampleRate = format.sampleRate;
        silence->channelCount = format.channelCount;
        silence->frameLength = frames;
        silence->samples.assign(static_cast<std::size_t>(frames * format.channelCount), 0.0F);
        return AudioBufferPtr(std::move(silence));
    };
    const AudioBufferPtr silence = makeSilence(framesPerBuffer); // shared: never written
    const auto silenceFrames = static_cast<std::int64_t>(std::ceil(format.sampleRate));
    for (std::int64_t done = 0; reading && done < silenceFrames; done += framesPerBuffer) {
        const std::int64_t frames = std::min(framesPerBuffer, silenceFrames - done);
        reading = push(frames == framesPerBuffer ? silence : makeSilence(frames));
    }
    stream.finish();
}

// Seconds rounded to the millisecond, as JSON numbers are read.
double milliseconds(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

} // namespace

int runTranscribe(const Arguments& arguments) {
    if (arguments.operands().size() != 1) {
        return usageError(QStringLiteral("transcribe needs one audio file"));
    }
    int qtArgc = 1;
    char programName[] = "kestrola";
    char* qtArgv[] = {programName, nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    AudioFile file;
    // Opened by the bytes it was given: a file name need not be valid text.
    if (std::optional<QString> message = file.open(arguments.operands().front())) {
        return failure(*message);
    }
    const AudioFormat format = file.format();
    auto made =
        QCoro::waitFor(VoiceRecognizer::create(std::make_shared<PocketSphinxEngine>(), format));
    if (auto* error = std::get_if<VoiceRecognizer::Error>(&made)) {
        return failure(error->description);
    }
    auto& recognizer = std::get<std::unique_ptr<VoiceRecognizer>>(made);

    const JsonPreferencesStore settings;
    ReadOnlyStore store(settings);
    const std::vector<Assignment> apps = Assignment::installedApps(DesktopEntries());
    recognizer->setPhrases(VoiceGrammar::phrases(apps, CommandLibrary::load(store)),
                           VoiceGrammar::sayings(apps));

    auto print = [](VoiceRecognizer::Phrase phrase) -> QCoro::Task<VoiceRecognizer::Response> {
        const QJsonObject line{
            {QStringLiteral("text"), phrase.text},
            {QStringLiteral("start"), milliseconds(phrase.start)},
            {QStringLiteral("end"), milliseconds(phrase.end)},
        };
        const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        std::fflush(stdout); // each phrase as it is heard, and before any error on stderr
        co_return VoiceRecognizer::Response::unmatched;
    };
    VoiceRecognizer::ListenOptions options;
    options.idleDeadline = false; // the file is read far faster than it was spoken
    options.keepWordless = true;  // a rejected phrase without a transcript still shows
    auto gate = std::make_shared<BufferGate>(buffersAhead);
    auto stream = std::make_shared<VoiceStream>(buffersAhead + 1); // never full: nothing dropped
    std::thread reader([&file, &stream, &gate, &format] { feed(file, format, *stream, gate); });
    const std::optional<VoiceRecognizer::Error> error =
        QCoro::waitFor(recognizer->listen(stream, print, {}, options));
    gate->close(); // a session that ended early reads no further
    reader.join();
    if (error) {
        return failure(error->description);
    }
    // A file that ends early has had what it holds transcribed; then the fault is told.
    if (std::optional<QString> message = file.error()) {
        return failure(*message);
    }
    return 0;
}

} // namespace kestrola::cli
