#include "voice/VoiceRecognizer.h"

#include "voice/VoiceCommand.h"

#include <QMetaObject>
#include <QTimer>

#include <qcorosignal.h>

#include <cmath>
#include <utility>

namespace kestrola {

namespace {

using Clock = std::chrono::steady_clock;

// How often the session thread looks at the cancel flag while the stream is quiet.
constexpr std::chrono::milliseconds streamPoll{20};

// Posts `onMain` to the wake's (main) thread and fires it there. Only the posting touches the
// wake from this thread; the coroutine that owns it sees the job's results only once `onMain`
// has run, so it never goes away under a post.
template <typename F> void wakeWith(detail::SessionWake* wake, F onMain) {
    QMetaObject::invokeMethod(
        wake,
        [wake, onMain = std::move(onMain)]() mutable {
            onMain();
            emit wake->fired();
        },
        Qt::QueuedConnection);
}

} // namespace

VoiceRecognizer::Error VoiceRecognizer::Error::of(Failure failure) {
    switch (failure) {
    case Failure::missingModel:
        return {failure, QStringLiteral("Voice Command needs an installed English speech model.")};
    case Failure::timeout:
        return {failure, QStringLiteral("No voice command heard.")};
    case Failure::format:
        return {failure, QStringLiteral("Couldn’t convert microphone audio.")};
    }
    return {failure, {}};
}

struct VoiceRecognizer::Pending {
    // Written on the session thread before `ready` is set on the main thread.
    std::optional<Phrase> phrase;
    std::optional<Error> error;
    bool ready = false; // main thread only
};

bool VoiceRecognizer::Utterance::include(const AudioBuffer& buffer) {
    if (!buffer.hasFloatData || buffer.frameLength <= 0 || buffer.channelCount <= 0 ||
        buffer.samples.size() < static_cast<std::size_t>(buffer.frameLength)) {
        return true;
    }
    const float* samples = buffer.channel(0);
    for (std::int64_t i = 0; i < buffer.frameLength; ++i) {
        if (std::fabs(samples[i]) > loudnessThreshold) {
            heardSound_ = true;
            silence_ = 0;
            return true;
        }
    }
    if (buffer.sampleRate > 0) {
        silence_ += static_cast<double>(buffer.frameLength) / buffer.sampleRate;
    }
    complete_ = silence_ >= endSilenceSeconds && heardSound_;
    return !complete_;
}

std::optional<QString> VoiceRecognizer::chooseLocale(const QStringList& installed) {
    for (const QString& locale : installed) {
        if (locale == preferredLocale) {
            return locale;
        }
    }
    for (const QString& locale : installed) {
        const QString language = locale.section(u'_', 0, 0).section(u'-', 0, 0);
        if (language.compare(fallbackLanguage, Qt::CaseInsensitive) == 0) {
            return locale;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::variant<std::unique_ptr<VoiceRecognizer>, VoiceRecognizer::Error>>
VoiceRecognizer::create(std::shared_ptr<const SpeechEngine> engine, AudioFormat format) {
    using Result = std::variant<std::unique_ptr<VoiceRecognizer>, Error>;
    if (!engine) {
        co_return Result(Error::of(Failure::missingModel));
    }
    std::unique_ptr<VoiceRecognizer> recognizer(new VoiceRecognizer);
    recognizer->queue_ = std::make_unique<SerialQueue>("Kestrola.speech");

    detail::SessionWake wake;
    bool loaded = false;
    std::optional<Error> error;
    // Reading the installed models and loading one both touch the disk: off the main thread.
    // The job writes only into the recogniser, which this frame keeps alive until it is done.
    VoiceRecognizer* target = recognizer.get();
    recognizer->queue_->enqueue([&wake, &loaded, &error, target, engine] {
        std::optional<Error> failed;
        if (const std::optional<QString> locale = chooseLocale(engine->installedLocales())) {
            QString message;
            target->decoder_ = engine->createDecoder(*locale, &message);
            if (!target->decoder_) {
                failed = Error::of(Failure::missingModel);
            }
        } else {
            failed = Error::of(Failure::missingModel);
        }
        wakeWith(&wake, [&loaded, &error, failed] {
            error = failed;
            loaded = true;
        });
    });
    while (!loaded) {
        co_await qCoro(&wake, &detail::SessionWake::fired);
    }
    if (error) {
        co_return Result(*error);
    }
    if (format.sampleRate != 0 || format.channelCount != 0) {
        recognizer->converter_ =
            SampleConverter::create(format.sampleRate, recognizer->decoder_->sampleRate());
        if (!recognizer->converter_ || format.channelCount <= 0) {
            co_return Result(Error::of(Failure::format));
        }
    }
    co_return Result(std::move(recognizer));
}

VoiceRecognizer::~VoiceRecognizer() {
    // The queue goes first (joining a running job), then the decoder it used.
    queue_.reset();
}

void VoiceRecognizer::setPhrases(std::vector<QStringList> phrases, SpeechDecoder::Sayings sayings) {
    {
        std::lock_guard lock(phrasesMutex_);
        newPhrases_.emplace(std::move(phrases), std::move(sayings));
    }
    // Built now unless a phrase is being heard; then before the next one. A failure shows
    // when the next phrase starts.
    queue_->enqueue([this] {
        Pending pending;
        applyPhrases(pending);
        if (pending.error) {
            std::lock_guard lock(phrasesMutex_);
            failedPhrases_ = std::move(pending.error);
        }
    });
}

void VoiceRecognizer::applyPhrases(Pending& pending) {
    std::optional<std::pair<std::vector<QStringList>, SpeechDecoder::Sayings>> phrases;
    {
        std::lock_guard lock(phrasesMutex_);
        phrases.swap(newPhrases_);
        if (failedPhrases_) {
            pending.error = std::move(failedPhrases_);
            failedPhrases_.reset();
            return;
        }
    }
    if (phrases) {
        if (const std::optional<QString> problem =
                decoder_->setPhrases(phrases->first, phrases->second)) {
            pending.error = Error{std::nullopt, *problem};
        }
    }
}

std::optional<VoiceRecognizer::Error> VoiceRecognizer::convert(const AudioBuffer& buffer) {
    converted_.clear();
    if (!buffer.hasFloatData) {
        return std::nullopt; // nothing to hear in it; the idle deadline ends such a session
    }
    if (!converter_ || converter_->inputRate() != buffer.sampleRate) {
        converter_ = SampleConverter::create(buffer.sampleRate, decoder_->sampleRate());
        if (!converter_) {
            return Error::of(Failure::format);
        }
    }
    if (const std::optional<QString> problem = converter_->convert(buffer, converted_)) {
        return Error{std::nullopt, *problem};
    }
    return std::nullopt;
}

VoiceRecognizer::Heard VoiceRecognizer::hear(VoiceStream& stream, Utterance& utterance,
                                             std::optional<double> waitLimit, double phraseTime,
                                             std::optional<double>& start, double& end,
                                             Pending& pending) {
    // A decoder with a voice detector ends the phrase by voice activity: half a second without
    // speech after some. Otherwise loudness does.
    const std::optional<SpeechDecoder::Activity> before = decoder_->activity();
    const bool byVoice = before.has_value();
    for (;;) {
        if (cancelPhrase_.load()) {
            decoder_->cancelPhrase();
            return Heard::cancelled;
        }
        VoiceStream::Item item = stream.popFor(streamPoll);
        if (item.status == VoiceStream::Status::timeout) {
            continue;
        }
        if (item.status == VoiceStream::Status::finished) {
            decoder_->cancelPhrase();
            return Heard::finished;
        }
        const AudioBuffer& buffer = *item.buffer;
        const double from = streamTime_;
        if (buffer.sampleRate > 0) {
            streamTime_ += static_cast<double>(buffer.frameLength) / buffer.sampleRate;
        }
        if (!byVoice) {
            if (!utterance.include(buffer)) {
                return Heard::phrase; // the pause that ends the phrase: not passed on
            }
            if (utterance.heardSound() && utterance.silence() == 0) { // a loud buffer
                start = start.value_or(from);
                end = streamTime_;
            }
            if (waitLimit && !utterance.heardSound()) {
                // The pause before the rest of a phrase: its first half second, fed already,
                // is pause enough for the recogniser, and more would weigh on its cepstral
                // mean.
                if (utterance.silence() >= *waitLimit) {
                    decoder_->cancelPhrase();
                    return Heard::gaveUp;
                }
                continue;
            }
        }
        if (std::optional<Error> problem = convert(buffer)) {
            decoder_->cancelPhrase();
            pending.error = std::move(problem);
            return Heard::failed;
        }
        if (!converted_.empty()) {
            if (const std::optional<QString> problem =
                    decoder_->feed(converted_.data(), converted_.size())) {
                decoder_->cancelPhrase();
                pending.error = Error{std::nullopt, *problem};
                return Heard::failed;
            }
        }
        if (byVoice) {
            const SpeechDecoder::Activity heard =
                decoder_->activity().value_or(SpeechDecoder::Activity{});
            // While waiting for the rest of a phrase, only speech after its pause counts: the
            // detector hears the whole phrase, the pause included, and leaves the pause out of
            // what is decoded.
            const bool spoke =
                heard.heardSpeech && (!waitLimit || heard.speechEnd > before->speechEnd);
            if (!spoke) {
                if (waitLimit && heard.silence - before->silence >= *waitLimit) {
                    decoder_->cancelPhrase();
                    return Heard::gaveUp;
                }
                continue;
            }
            start = phraseTime + heard.speechStart;
            end = phraseTime + heard.speechEnd;
            if (heard.silence >= endSilenceSeconds) {
                return Heard::phrase;
            }
        }
    }
}

void VoiceRecognizer::nextPhrase(VoiceStream& stream, Pending& pending) {
    applyPhrases(pending);
    if (pending.error) {
        return;
    }
    if (const std::optional<QString> problem = decoder_->startPhrase()) {
        pending.error = Error{std::nullopt, *problem};
        return;
    }
    const double phraseTime = streamTime_;
    std::optional<double> start;
    double end = 0;
    Utterance utterance;
    if (hear(stream, utterance, std::nullopt, phraseTime, start, end, pending) != Heard::phrase) {
        return;
    }
    SpeechDecoder::Result result;
    for (;;) {
        if (const std::optional<QString> problem = decoder_->finishPhrase(result)) {
            pending.error = Error{std::nullopt, *problem};
            return;
        }
        if (!result.incomplete) {
            break;
        }
        // The speaker stopped after the first words of a longer command: the rest may follow
        // the pause, and the whole is then heard as one phrase. Without it, only words that
        // are a command of their own do anything.
        const SpeechDecoder::Result before = result;
        if (const std::optional<QString> problem = decoder_->resumePhrase()) {
            pending.error = Error{std::nullopt, *problem};
            return;
        }
        Utterance rest;
        const Heard heard =
            hear(stream, rest, restOfPhraseSeconds, phraseTime, start, end, pending);
        // The stream may end in the wait too: the phrase itself was complete.
        if (heard == Heard::gaveUp || heard == Heard::finished) {
            result = before.accepted ? before : SpeechDecoder::Result{};
            result.incomplete = false;
            break;
        }
        if (heard != Heard::phrase) {
            return;
        }
    }
    pending.phrase = Phrase{result.text.trimmed(), result.accepted, start.value_or(end), end};
}

QCoro::Task<std::optional<VoiceRecognizer::Error>>
VoiceRecognizer::listen(std::shared_ptr<VoiceStream> stream, Handler handle, std::stop_token stop,
                        ListenOptions options) {
    const bool idleDeadline = options.idleDeadline;
    detail::SessionWake wake;
    Clock::time_point deadline = Clock::now() + options.idle;
    QTimer watcher;
    watcher.setSingleShot(true);
    watcher.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watcher, &QTimer::timeout, &wake, &detail::SessionWake::fired);
    auto armWatcher = [&] {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        watcher.start(static_cast<int>(std::max<long long>(left, 0)));
    };
    auto passed = [&] { return idleDeadline && Clock::now() >= deadline; };
    // A recogniser may serve one session after another: each stream starts afresh, its clock
    // at zero and the resampler holding nothing of the stream before.
    queue_->enqueue([this] {
        streamTime_ = 0;
        if (converter_) {
            converter_ = SampleConverter::create(converter_->inputRate(), decoder_->sampleRate());
        }
    });
    // Cancellation ends the phrase in progress at once: the session thread sees the flag within
    // one poll of the stream and drops what it has.
    const std::stop_callback onStop(stop, [this, &wake] {
        cancelPhrase_.store(true);
        wakeWith(&wake, [] {});
    });

    for (;;) {
        if (stop.stop_requested()) {
            co_return std::nullopt;
        }
        auto pending = std::make_shared<Pending>();
        cancelPhrase_.store(stop.stop_requested());
        queue_->enqueue([this, stream, pending, &wake] {
            nextPhrase(*stream, *pending);
            wakeWith(&wake, [pending] { pending->ready = true; });
        });
        std::optional<Error> ended;
        while (!pending->ready) {
            if (!ended && stop.stop_requested()) {
                cancelPhrase_.store(true);
                ended = Error{}; // marks "ending", reported below as a silent end
            } else if (!ended && passed()) {
                cancelPhrase_.store(true);
                ended = Error::of(Failure::timeout);
            }
            if (idleDeadline && !ended && !watcher.isActive()) {
                armWatcher();
            }
            co_await qCoro(&wake, &detail::SessionWake::fired);
        }
        watcher.stop();
        if (ended) {
            // The phrase in progress is abandoned; a stop is no failure.
            if (ended->failure) {
                co_return ended;
            }
            co_return std::nullopt;
        }
        if (pending->error) {
            co_return pending->error;
        }
        if (!pending->phrase) {
            co_return std::nullopt; // the stream ended
        }
        if (stop.stop_requested()) {
            co_return std::nullopt;
        }
        if (!options.keepWordless && VoiceCommand::words(pending->phrase->text).isEmpty()) {
            continue; // nothing said in words: not a phrase, and the deadline stays
        }
        // Made before it is awaited: g++ 12 destroys some temporaries of an expression that
        // holds co_await twice.
        auto answering = handle(*pending->phrase);
        const Response response = co_await std::move(answering);
        if (stop.stop_requested()) {
            co_return std::nullopt;
        }
        switch (response) {
        case Response::matched:
            deadline = Clock::now() + options.idle;
            break;
        case Response::unmatched:
            // A handler that took past the deadline ends the session as the watcher would
            // have while it ran.
            if (passed()) {
                co_return Error::of(Failure::timeout);
            }
            break;
        case Response::stop:
            co_return std::nullopt;
        }
    }
}

} // namespace kestrola
