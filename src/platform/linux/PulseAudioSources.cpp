/*
 * Lists the microphones of a PulseAudio server and reports when they may have changed, over one
 * client context driven by a threaded mainloop. list() and watch() take the mainloop lock and go
 * through connect(), which reuses a ready context, replaces a dead one and subscribes while a
 * handler is set; sources() then queries over it. Waiting releases the lock, so libpulse's
 * callbacks run meanwhile on the mainloop thread and share the same state. A failed connection
 * leaves no context behind, so a later call starts afresh.
 */
#include "platform/linux/PulseAudioSources.h"

#include "logging/Logging.h"
#include "platform/linux/PulseAudioWait.h"

#include <pulse/pulseaudio.h>

#include <functional>

namespace kestrola {

namespace {

// A server that accepts the connection but never answers must not hang the caller.
constexpr pa_usec_t replyTimeoutUs = 2 * PA_USEC_PER_SEC;

} // namespace

struct PulseAudioSources::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Called on the mainloop thread, so a handler must not call list() or watch() itself: libpulse
    // forbids taking the lock there.
    ChangeHandler changed; // under the mainloop lock
    // Set once the subscribe request has finished, cleared when the context is dropped, lost or no
    // longer watched.
    bool subscribed = false;

    // --- with the mainloop lock held ---

    // Waits on the mainloop until `done` holds or the reply timeout passes.
    bool waitUntil(const std::function<bool()>& done) {
        return pulse::waitUntil(loop, context, replyTimeoutUs, done);
    }
    bool waitForOperation(pa_operation* op) {
        return pulse::waitForOperation(loop, context, replyTimeoutUs, op);
    }

    bool ready() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }

    // Clears the callbacks first, because disconnecting changes the state too and would otherwise
    // be reported as a lost server.
    void dropContext() {
        if (!context) {
            return;
        }
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        subscribed = false;
    }

    // Connects when not connected, and subscribes when someone watches.
    bool connect() {
        if (!ready()) {
            dropContext();
            context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Kestrola sources");
            if (!context) {
                return false;
            }
            pa_context_set_state_callback(
                context,
                [](pa_context* c, void* userdata) {
                    auto* self = static_cast<Impl*>(userdata);
                    // Only a subscribed context reports its loss: a failed connection attempt
                    // stays quiet, and clearing the flag before the call limits the report to one
                    // per subscription.
                    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)) && self->subscribed) {
                        // The server went away: every source with it.
                        self->subscribed = false;
                        if (self->changed) {
                            self->changed();
                        }
                    }
                    pa_threaded_mainloop_signal(self->loop, 0);
                },
                this);
            if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
                !waitUntil([this] {
                    const pa_context_state_t s = pa_context_get_state(context);
                    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
                }) ||
                !ready()) {
                qCDebug(logging::audio) << "Cannot reach the sound server for its sources";
                dropContext();
                return false;
            }
        }
        // A subscription that does not finish in time does not fail connect(): listing still
        // works, and the flag, still false, makes the next call try again.
        if (changed && !subscribed) {
            pa_context_set_subscribe_callback(
                context,
                [](pa_context*, pa_subscription_event_type_t event, uint32_t, void* userdata) {
                    auto* self = static_cast<Impl*>(userdata);
                    // The kind of event is not looked at: an added, altered or removed source
                    // raises the handler alike, which has to list again to learn what changed.
                    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) ==
                            PA_SUBSCRIPTION_EVENT_SOURCE &&
                        self->changed) {
                        self->changed();
                    }
                },
                this);
            subscribed = waitForOperation(
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr));
        }
        return true;
    }

    std::vector<AudioSource> sources() {
        std::vector<AudioSource> found;
        pa_operation* op = pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                // What a sink plays is no microphone.
                if (eol == 0 && info && info->name && info->monitor_of_sink == PA_INVALID_INDEX) {
                    const char* description = info->description ? info->description : info->name;
                    static_cast<std::vector<AudioSource>*>(userdata)->push_back(
                        {QString::fromUtf8(info->name), QString::fromUtf8(description)});
                }
            },
            &found);
        // On a timeout the operation is cancelled, so its callback cannot reach `found` once this
        // frame is gone; a partial list is dropped.
        if (!waitForOperation(op)) {
            return {};
        }
        return found;
    }
};

PulseAudioSources::PulseAudioSources()
    : d_(std::make_unique<Impl>()) {
    d_->loop = pa_threaded_mainloop_new();
    // Without a running thread no wait would be signalled, so the loop is given up; list() then
    // returns nothing and watch() does nothing.
    if (d_->loop && pa_threaded_mainloop_start(d_->loop) < 0) {
        pa_threaded_mainloop_free(d_->loop);
        d_->loop = nullptr;
    }
    if (!d_->loop) {
        qCWarning(logging::audio) << "Could not start the PulseAudio client thread";
    }
}

PulseAudioSources::~PulseAudioSources() {
    if (!d_->loop) {
        return;
    }
    pa_threaded_mainloop_lock(d_->loop);
    d_->changed = nullptr;
    d_->dropContext();
    pa_threaded_mainloop_unlock(d_->loop);
    // Stopping joins the mainloop thread, which needs the lock to finish, so the lock has to be
    // released first.
    pa_threaded_mainloop_stop(d_->loop);
    pa_threaded_mainloop_free(d_->loop);
}

std::vector<AudioSource> PulseAudioSources::list() {
    if (!d_->loop) {
        return {};
    }
    pa_threaded_mainloop_lock(d_->loop);
    std::vector<AudioSource> found = d_->connect() ? d_->sources() : std::vector<AudioSource>{};
    pa_threaded_mainloop_unlock(d_->loop);
    return found;
}

void PulseAudioSources::watch(ChangeHandler changed) {
    if (!d_->loop) {
        return;
    }
    pa_threaded_mainloop_lock(d_->loop);
    // Callbacks run under this lock, so after the swap the old handler is neither running nor
    // called again.
    d_->changed = std::move(changed);
    if (d_->changed) {
        d_->connect();
    } else if (d_->context) {
        // The context stays connected for list(); only its events are silenced, and a later
        // watch() subscribes anew.
        pa_context_set_subscribe_callback(d_->context, nullptr, nullptr);
        d_->subscribed = false;
    }
    pa_threaded_mainloop_unlock(d_->loop);
}

} // namespace kestrola
