#include "platform/linux/PulseAudioInput.h"

#include "logging/Logging.h"
#include "platform/linux/PulseAudioWait.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace kestrola {

namespace {

// A server that accepts the connection but never answers must not hang the caller.
constexpr pa_usec_t replyTimeoutUs = 5 * PA_USEC_PER_SEC;

// Each fragment the server sends wakes the mainloop thread and then the listener queue, and on a
// source that follows the requested latency those wake-ups, not the detection, are most of what
// listening costs: one buffer per fragment (21 ms at 48 kHz) took about 1.5 times the CPU of two.
// A longer fragment delays every snap by as much, so it stays well under what a user notices.
constexpr double longestFragmentSeconds = 0.05;

// Whole buffers, so that a fragment completes buffers rather than leaving one half filled until
// the next fragment; at least one, since a slow rate already takes longer than that per buffer.
std::uint32_t fragmentBytes(const pa_sample_spec& spec, int framesPerBuffer) {
    const int buffers =
        std::max(1, static_cast<int>(longestFragmentSeconds * spec.rate / framesPerBuffer));
    return static_cast<std::uint32_t>(buffers * framesPerBuffer * pa_frame_size(&spec));
}

} // namespace

struct PulseAudioInput::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    AudioFormat format;
    Cause formatFailure = Cause::source; // why the last format() came back empty
    std::string chosen;                  // the source asked for; empty: the default
    std::string sourceName;              // the source in use when the format was read
    BufferHandler onBuffer;
    ChangeHandler onChange;
    bool changeRaised = false;
    bool streaming = false; // the stream was ready: later failures are changes, not start errors

    std::shared_ptr<AudioBuffer> pending; // the buffer being filled
    std::int64_t pendingFrames = 0;

    // --- everything below runs with the mainloop lock held (or on the mainloop thread) ---

    // Waits on the mainloop until `done` holds or the reply timeout passes.
    bool waitUntil(const std::function<bool()>& done) {
        return pulse::waitUntil(loop, context, replyTimeoutUs, done);
    }
    bool waitForOperation(pa_operation* op) {
        return pulse::waitForOperation(loop, context, replyTimeoutUs, op);
    }

    bool connect() {
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY) {
            return true;
        }
        disconnect();
        loop = pa_threaded_mainloop_new();
        if (!loop || pa_threaded_mainloop_start(loop) < 0) {
            qCWarning(logging::audio) << "Could not start the PulseAudio client thread";
            if (loop) {
                pa_threaded_mainloop_free(loop);
                loop = nullptr;
            }
            return false;
        }
        pa_threaded_mainloop_lock(loop);
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Kestrola");
        bool ready = false;
        if (context) {
            pa_context_set_state_callback(
                context,
                [](pa_context* c, void* userdata) {
                    auto* self = static_cast<Impl*>(userdata);
                    const pa_context_state_t state = pa_context_get_state(c);
                    if (!PA_CONTEXT_IS_GOOD(state) && self->stream) {
                        // The server went away under a running capture.
                        qCInfo(logging::audio).nospace()
                            << "Lost the sound server: " << pa_strerror(pa_context_errno(c));
                        self->raiseChange(Cause::server);
                    }
                    pa_threaded_mainloop_signal(self->loop, 0);
                },
                this);
            // Never start a server of our own: no server means no microphone.
            if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
                ready = waitUntil([this] {
                            const pa_context_state_t s = pa_context_get_state(context);
                            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
                        }) &&
                        pa_context_get_state(context) == PA_CONTEXT_READY;
            }
            if (!ready) {
                qCInfo(logging::audio).nospace()
                    << "Cannot reach the sound server: " << pa_strerror(pa_context_errno(context));
            }
        }
        pa_threaded_mainloop_unlock(loop);
        if (!ready) {
            disconnect();
        }
        return ready;
    }

    // Called without the lock, never on the mainloop thread.
    void disconnect() {
        if (!loop) {
            return;
        }
        pa_threaded_mainloop_lock(loop);
        closeStream();
        onBuffer = nullptr;
        onChange = nullptr;
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    void closeStream() {
        if (!stream) {
            return;
        }
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        streaming = false;
        pending.reset();
        pendingFrames = 0;
    }

    std::string defaultSourceName() {
        std::string name;
        struct Query {
            std::string* name;
        } query{&name};
        pa_operation* op = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* userdata) {
                if (info && info->default_source_name) {
                    *static_cast<Query*>(userdata)->name = info->default_source_name;
                }
            },
            &query);
        waitForOperation(op);
        return name;
    }

    AudioFormat readFormat() {
        sourceName = chosen.empty() ? defaultSourceName() : chosen;
        if (sourceName.empty()) {
            qCInfo(logging::audio) << "The sound server names no default source";
            return {};
        }
        AudioFormat result;
        pa_operation* op = pa_context_get_source_info_by_name(
            context, sourceName.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                if (eol == 0 && info && pa_sample_spec_valid(&info->sample_spec)) {
                    auto* f = static_cast<AudioFormat*>(userdata);
                    f->sampleRate = info->sample_spec.rate;
                    f->channelCount = info->sample_spec.channels;
                    // The server converts to float for us; we de-interleave.
                    f->floatSamples = true;
                    f->interleaved = false;
                }
            },
            &result);
        if (!waitForOperation(op) || result.channelCount <= 0) {
            qCInfo(logging::audio) << "No usable format from the source" << sourceName.c_str();
            return {};
        }
        return result;
    }

    void raiseChange(Cause cause) {
        if (changeRaised || !streaming || !onChange) {
            return;
        }
        changeRaised = true;
        onChange(cause);
    }

    // A failed request on a connection that has since broken is the server's doing, not the
    // source's: the caller retries the first, and asks the user about the second.
    Cause failureCause() const {
        return context && pa_context_get_state(context) == PA_CONTEXT_READY ? Cause::source
                                                                            : Cause::server;
    }

    void onServerChanged() {
        if (!chosen.empty()) {
            return; // a source of the user's choice stays, whatever the default
        }
        pa_operation* op = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* userdata) {
                auto* self = static_cast<Impl*>(userdata);
                const std::string now =
                    info && info->default_source_name ? info->default_source_name : "";
                if (now != self->sourceName) {
                    qCInfo(logging::audio) << "The default source changed from"
                                           << self->sourceName.c_str() << "to" << now.c_str();
                    self->sourceName = now;
                    self->raiseChange(Cause::source);
                }
            },
            this);
        if (op) {
            pa_operation_unref(op); // answered later on the mainloop
        }
    }

    void onSubscription(pa_subscription_event_type_t event, uint32_t index) {
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER && type == PA_SUBSCRIPTION_EVENT_CHANGE) {
            onServerChanged();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE &&
                   type == PA_SUBSCRIPTION_EVENT_REMOVE && stream &&
                   index == pa_stream_get_device_index(stream)) {
            qCInfo(logging::audio) << "The source in use was removed:" << sourceName.c_str();
            raiseChange(Cause::source);
        }
    }

    void appendFrames(const float* interleaved, std::int64_t frames) {
        const int channels = format.channelCount;
        std::int64_t done = 0;
        while (done < frames) {
            if (!pending) {
                pending = std::make_shared<AudioBuffer>();
                pending->sampleRate = format.sampleRate;
                pending->frameLength = framesPerBuffer;
                pending->channelCount = channels;
                pending->samples.assign(static_cast<std::size_t>(framesPerBuffer) * channels, 0);
                pendingFrames = 0;
            }
            const std::int64_t n =
                std::min<std::int64_t>(frames - done, framesPerBuffer - pendingFrames);
            // A hole in the stream (no data) stays silent: the frame clock keeps running.
            if (interleaved) {
                const float* in = interleaved + done * channels;
                for (int c = 0; c < channels; ++c) {
                    float* out = pending->channel(c) + pendingFrames;
                    for (std::int64_t i = 0; i < n; ++i) {
                        out[i] = in[i * channels + c];
                    }
                }
            }
            pendingFrames += n;
            done += n;
            if (pendingFrames == framesPerBuffer) {
                AudioBufferPtr full = std::move(pending);
                pending.reset();
                if (onBuffer) {
                    onBuffer(std::move(full));
                }
            }
        }
    }

    void onReadable() {
        const std::size_t frameBytes =
            sizeof(float) * static_cast<std::size_t>(format.channelCount);
        while (stream && pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
                qCDebug(logging::audio)
                    << "Could not read captured audio:" << pa_strerror(pa_context_errno(context));
                return;
            }
            appendFrames(static_cast<const float*>(data),
                         static_cast<std::int64_t>(bytes / frameBytes));
            pa_stream_drop(stream);
        }
    }

    bool openStream() {
        pa_sample_spec sampleFormat{};
        sampleFormat.format = PA_SAMPLE_FLOAT32NE;
        sampleFormat.rate = static_cast<uint32_t>(format.sampleRate);
        sampleFormat.channels = static_cast<uint8_t>(format.channelCount);
        if (!pa_sample_spec_valid(&sampleFormat)) {
            return false;
        }
        stream = pa_stream_new(context, "Snap detection", &sampleFormat, nullptr);
        if (!stream) {
            return false;
        }
        pa_stream_set_state_callback(
            stream,
            [](pa_stream* s, void* userdata) {
                auto* self = static_cast<Impl*>(userdata);
                if (pa_stream_get_state(s) == PA_STREAM_FAILED) {
                    qCInfo(logging::audio) << "The capture stream failed:"
                                           << pa_strerror(pa_context_errno(self->context));
                    self->raiseChange(self->failureCause());
                }
                pa_threaded_mainloop_signal(self->loop, 0);
            },
            this);
        pa_stream_set_read_callback(
            stream,
            [](pa_stream*, size_t, void* userdata) { static_cast<Impl*>(userdata)->onReadable(); },
            this);
        pa_stream_set_moved_callback(
            stream,
            [](pa_stream* s, void* userdata) {
                qCInfo(logging::audio)
                    << "The capture stream moved to" << pa_stream_get_device_name(s);
                static_cast<Impl*>(userdata)->raiseChange(Cause::source);
            },
            this);

        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = fragmentBytes(sampleFormat, framesPerBuffer);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        // Adjusting the latency asks the source itself to deliver at the fragment size; without
        // it a source left at its own latency hands over a second or more at a time.
        // No device name: the stream follows the default source. A chosen one is not moved
        // elsewhere behind our back: its removal ends the stream.
        const bool named = !chosen.empty();
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | (named ? PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS));
        if (pa_stream_connect_record(stream, named ? chosen.c_str() : nullptr, &attr, flags) < 0) {
            qCInfo(logging::audio) << "Could not record from the source" << sourceName.c_str()
                                   << pa_strerror(pa_context_errno(context));
            return false;
        }
        return waitUntil([this] {
                   const pa_stream_state_t s = pa_stream_get_state(stream);
                   return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
               }) &&
               pa_stream_get_state(stream) == PA_STREAM_READY;
    }
};

PulseAudioInput::PulseAudioInput(QString source)
    : d_(std::make_unique<Impl>()) {
    d_->chosen = source.toStdString();
}

PulseAudioInput::~PulseAudioInput() {
    stop();
}

AudioFormat PulseAudioInput::format() {
    if (d_->stream) {
        return d_->format;
    }
    if (!d_->connect()) {
        d_->formatFailure = Cause::server;
        return {};
    }
    pa_threaded_mainloop_lock(d_->loop);
    d_->format = d_->readFormat();
    // No default source, or none that answers, on a connection that still holds: the source.
    d_->formatFailure = d_->failureCause();
    pa_threaded_mainloop_unlock(d_->loop);
    return d_->format;
}

AudioInput::Cause PulseAudioInput::formatFailure() const {
    return d_->formatFailure;
}

std::optional<AudioInput::Failure> PulseAudioInput::start(BufferHandler onBuffer,
                                                          ChangeHandler onChange) {
    if (d_->stream) {
        return std::nullopt;
    }
    auto fail = [this](Cause cause) {
        stop();
        return Failure::of(cause);
    };
    const AudioFormat f = format();
    if (f.channelCount <= 0 || !(f.sampleRate > 0)) {
        return fail(d_->formatFailure);
    }
    pa_threaded_mainloop_lock(d_->loop);
    d_->onBuffer = std::move(onBuffer);
    d_->onChange = std::move(onChange);
    d_->changeRaised = false;
    pa_context_set_subscribe_callback(
        d_->context,
        [](pa_context*, pa_subscription_event_type_t event, uint32_t index, void* userdata) {
            static_cast<Impl*>(userdata)->onSubscription(event, index);
        },
        d_.get());
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                          PA_SUBSCRIPTION_MASK_SOURCE);
    const bool subscribed =
        d_->waitForOperation(pa_context_subscribe(d_->context, mask, nullptr, nullptr));
    const bool opened = subscribed && d_->openStream();
    d_->streaming = opened;
    const Cause cause = d_->failureCause();
    pa_threaded_mainloop_unlock(d_->loop);
    if (!opened) {
        qCInfo(logging::audio) << (subscribed ? "Could not open the capture stream"
                                              : "Could not subscribe to sound server events");
        return fail(cause);
    }
    qCDebug(logging::audio).nospace() << "Capturing " << f.channelCount << " channel(s) at "
                                      << f.sampleRate << " Hz from " << d_->sourceName.c_str();
    return std::nullopt;
}

void PulseAudioInput::stop() {
    // Tearing down the connection too means a later start() reads the format afresh.
    d_->disconnect();
    d_->format = {};
    d_->sourceName.clear();
}

} // namespace kestrola
