#include "detection/Listener.h"

#include "logging/Logging.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrola {

ListenerError Listener::microphoneError() {
    return ListenerError{errorDomain, microphoneErrorCode,
                         AudioInput::Failure::of(AudioInput::Cause::source).message};
}

ListenerError Listener::soundServerError() {
    return ListenerError{errorDomain, soundServerErrorCode,
                         AudioInput::Failure::of(AudioInput::Cause::server).message};
}

std::shared_ptr<Listener> Listener::create(std::shared_ptr<AudioInput> input,
                                           ClassifierFactory classifierFactory) {
    return std::make_shared<Listener>(Token{}, std::move(input), std::move(classifierFactory));
}

Listener::Listener(Token, std::shared_ptr<AudioInput> input, ClassifierFactory classifierFactory)
    : input_(std::move(input))
    , classifierFactory_(std::move(classifierFactory)) {
    recent_.reserve(recentCapacity);
    out_.transients.reserve(recentCapacity);
    out_.gesture.reserve(recentCapacity);
}

Listener::~Listener() {
    // A listener dropped without stop() must not leave the device open. The input never calls
    // its handlers after stop(), and they hold this listener only weakly.
    if (input_) {
        input_->stop();
    }
}

void Listener::setThreshold(double threshold) {
    queue_.enqueue([self = shared_from_this(), threshold] { self->threshold_ = threshold; });
}

std::optional<ListenerError> Listener::start() {
    if (running_) {
        return std::nullopt;
    }
    if (!input_) {
        return microphoneError();
    }
    const AudioFormat format = input_->format();
    if ((format.channelCount <= 0 || !(format.sampleRate > 0)) &&
        input_->formatFailure() == AudioInput::Cause::server) {
        return soundServerError();
    }
    if (format.channelCount <= 0 || !(format.sampleRate > 0) || !format.floatSamples ||
        format.interleaved) {
        return microphoneError();
    }

    std::shared_ptr<SoundClassifier> classifier =
        classifierFactory_ ? classifierFactory_(format) : nullptr;
    if (!classifier) {
        qCWarning(logging::detect) << "The snap classifier could not start";
        return ListenerError{errorDomain, classifierErrorCode,
                             QStringLiteral("The snap classifier could not start.")};
    }
    const std::weak_ptr<Listener> weak = weak_from_this();
    classifier->setHandlers(
        [weak](const SoundClassifier::Result& result) {
            if (auto self = weak.lock()) {
                self->classifierResult(result);
            }
        },
        [weak, onFailure = failure](const QString& message) {
            qCWarning(logging::detect) << "The snap classifier failed:" << message;
            if (!weak.expired() && onFailure) {
                onFailure(message);
            }
        });
    // Queued ahead of every buffer, so the first buffer already goes to this classifier.
    queue_.enqueue([self = shared_from_this(), classifier, format] {
        self->analyzer_ = classifier;
        self->byTransient_ = classifier->locatesTransients();
        self->sampleRate_ = format.sampleRate;
        self->recent_.clear();
        self->recentNext_ = 0;
    });

    // The audio thread neither locks the listener nor keeps the queue alive: if the listener is
    // gone, the buffer is dropped. Taking a strong reference there could make the audio thread
    // run the destructor, which stops the input from inside its own handler.
    auto tap = [weak, enqueue = queue_.enqueuer()](AudioBufferPtr buffer) {
        if (weak.expired()) {
            return;
        }
        enqueue([weak, buffer = std::move(buffer)] {
            if (auto self = weak.lock()) {
                self->process(buffer);
            }
        });
    };
    // The owner set inputChanged before start() and keeps it, so a copy serves.
    auto changed = [weak, onChange = inputChanged](AudioInput::Cause cause) {
        if (!weak.expired() && onChange) {
            qCInfo(logging::audio) << (cause == AudioInput::Cause::server
                                           ? "The sound server went away: waiting for it to return"
                                           : "The microphone changed: reconnecting to the default "
                                             "source");
            onChange(cause);
        }
    };
    if (std::optional<AudioInput::Failure> failed =
            input_->start(std::move(tap), std::move(changed))) {
        stop();
        const bool server = failed->cause == AudioInput::Cause::server;
        qCInfo(logging::audio) << "Listening did not start:" << failed->message;
        return ListenerError{errorDomain, server ? soundServerErrorCode : microphoneErrorCode,
                             failed->message};
    }
    running_ = true;
    return std::nullopt;
}

void Listener::stop() {
    if (input_) {
        input_->stop();
    }
    running_ = false;
    endVoice();
    queue_.enqueue([self = shared_from_this()] { self->analyzer_.reset(); });
}

std::shared_ptr<VoiceStream> Listener::beginVoice() {
    auto stream = std::make_shared<VoiceStream>();
    queue_.enqueue([self = shared_from_this(), stream] {
        self->sequence_ = SnapSequence{};
        // A consumer of a replaced stream would otherwise wait for ever.
        if (self->voiceInput_) {
            self->voiceInput_->finish();
        }
        self->voiceInput_ = stream;
    });
    return stream;
}

void Listener::endVoice() {
    queue_.enqueue([self = shared_from_this()] {
        if (self->voiceInput_) {
            self->voiceInput_->finish();
        }
        self->voiceInput_.reset();
        self->onset_.reset();
        self->window_.peak = 0;
        self->window_.samples = 0;
    });
}

void Listener::configurationChanged(AudioInput::Cause cause) {
    if (inputChanged) {
        inputChanged(cause);
    }
}

void Listener::waitUntilIdle() const {
    queue_.waitUntilIdle();
}

void Listener::process(const AudioBufferPtr& buffer) {
    if (!buffer) {
        return;
    }
    if (voiceInput_) {
        voiceInput_->push(buffer); // a finished or full stream is not our concern here
    }
    if (!buffer->hasFloatData || buffer->channelCount <= 0 || buffer->frameLength <= 0 ||
        buffer->samples.size() < static_cast<std::size_t>(buffer->frameLength) *
                                     static_cast<std::size_t>(buffer->channelCount)) {
        return;
    }
    measureLevel(*buffer);
    if (!byTransient_) {
        scanOnsets(buffer->channel(0), buffer->frameLength, buffer->sampleRate, window_, onset_,
                   sequence_);
    }
    if (analyzer_) {
        analyzer_->analyze(*buffer, window_.position);
    }
    window_.position += buffer->frameLength;
}

double Listener::decibels(float peak) {
    return peak > 0 ? std::max(levelFloor, 20.0 * std::log10(static_cast<double>(peak)))
                    : levelFloor;
}

void Listener::measureLevel(const AudioBuffer& buffer) {
    const std::size_t count = static_cast<std::size_t>(buffer.frameLength) *
                              static_cast<std::size_t>(buffer.channelCount);
    const float* samples = buffer.samples.data();
    float peak = levelPeak_;
    for (std::size_t i = 0; i < count; ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    levelPeak_ = peak;
    levelFrames_ += buffer.frameLength;
    if (static_cast<double>(levelFrames_) < levelSeconds * buffer.sampleRate) {
        return;
    }
    if (level) {
        level(decibels(levelPeak_));
    }
    levelPeak_ = 0;
    levelFrames_ = 0;
}

void Listener::remember(const SoundClassifier::Transient& transient) {
    if (recent_.size() < recentCapacity) {
        recent_.push_back(transient);
    } else {
        recent_[recentNext_] = transient;
    }
    recentNext_ = (recentNext_ + 1) % recentCapacity;
}

void Listener::gestureTransients(double first, double last) {
    // The ring in peak order: from the oldest entry on.
    const std::size_t size = recent_.size();
    const std::size_t oldest = size < recentCapacity ? 0 : recentNext_;
    for (std::size_t k = 0; k < size; ++k) {
        const SoundClassifier::Transient& t = recent_[(oldest + k) % size];
        if (t.peak >= first && t.peak <= last) {
            out_.gesture.push_back(t);
        }
    }
}

void Listener::classifierResult(const SoundClassifier::Result& result) {
    double score = 0;
    for (const SoundClassifier::Classification& c : result.classifications) {
        if (c.identifier == SoundClassifier::fingerSnappingLabel) {
            score = c.confidence;
            break;
        }
    }
    queue_.enqueue([self = shared_from_this(), start = result.start, duration = result.duration,
                    score, transients = result.transients] {
        const double end = start + duration;
        std::optional<int> count;
        Report& out = self->out_;
        out.transients.clear();
        out.gesture.clear();
        if (self->byTransient_) {
            for (const SoundClassifier::Transient& t : transients) {
                self->sequence_.countTransient(t.peak, t.score, self->threshold_);
                self->remember(t);
            }
            count = self->sequence_.finishGesture(end);
            if (count) {
                // With the last snap's own second click or echo, which the sequence counted
                // as part of it.
                constexpr double partOfSnapSeconds = 0.13;
                self->gestureTransients(self->sequence_.gestureFirst,
                                        self->sequence_.gestureLast + partOfSnapSeconds);
            }
        } else {
            count = self->sequence_.classify(start, end, score, self->threshold_);
        }
        if (self->report) {
            out.score = score;
            out.count = count;
            out.start = start;
            out.end = end;
            out.sampleRate = self->sampleRate_;
            out.transients.insert(out.transients.end(), transients.begin(), transients.end());
            self->report(out);
        }
    });
}

} // namespace kestrola
