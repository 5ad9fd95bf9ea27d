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

#include <cmath>
#include <cstdio>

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

    // The whole recording, then a second of silence, so a phrase that runs to the end of the
    // file still meets its pause. The stream keeps every buffer: nothing reads while it fills.
    constexpr std::int64_t framesPerBuffer = 1024;
    std::vector<AudioBufferPtr> buffers;
    while (AudioBufferPtr buffer = file.read(framesPerBuffer)) {
        buffers.push_back(std::move(buffer));
    }
    if (std::optional<QString> message = file.error()) {
        return failure(*message);
    }
    const auto silenceFrames = static_cast<std::int64_t>(std::ceil(format.sampleRate));
    for (std::int64_t done = 0; done < silenceFrames; done += framesPerBuffer) {
        auto silence = std::make_shared<AudioBuffer>();
        silence->sampleRate = format.sampleRate;
        silence->channelCount = format.channelCount;
        silence->frameLength = std::min(framesPerBuffer, silenceFrames - done);
        silence->samples.assign(
            static_cast<std::size_t>(silence->frameLength * format.channelCount), 0.0F);
        buffers.push_back(std::move(silence));
    }
    auto stream = std::make_shared<VoiceStream>(buffers.size() + 1);
    for (AudioBufferPtr& buffer : buffers) {
        stream->push(std::move(buffer));
    }
    stream->finish();

    auto made =
        QCoro::waitFor(VoiceRecognizer::create(std::make_shared<PocketSphinxEngine>(), format));
    if (auto* error = std::get_if<VoiceRecognizer::Error>(&made)) {
        return failure(error->description);
    }
    auto& recognizer = std::get<std::unique_ptr<VoiceRecognizer>>(made);

    const JsonPreferencesStore settings;
    ReadOnlyStore store(settings);
    recognizer->setPhrases(VoiceGrammar::phrases(Assignment::installedApps(DesktopEntries()),
                                                 CommandLibrary::load(store)));

    auto print = [](VoiceRecognizer::Phrase phrase) -> QCoro::Task<VoiceRecognizer::Response> {
        const QJsonObject line{
            {QStringLiteral("text"), phrase.text},
            {QStringLiteral("start"), milliseconds(phrase.start)},
            {QStringLiteral("end"), milliseconds(phrase.end)},
        };
        const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        co_return VoiceRecognizer::Response::unmatched;
    };
    VoiceRecognizer::ListenOptions options;
    options.idleDeadline = false; // the file is read far faster than it was spoken
    options.keepWordless = true;  // a rejected phrase without a transcript still shows
    const std::optional<VoiceRecognizer::Error> error =
        QCoro::waitFor(recognizer->listen(stream, print, {}, options));
    if (error) {
        return failure(error->description);
    }
    return 0;
}

} // namespace kestrola::cli
