/*
 * Turns libpulse's asynchronous replies into blocking calls with a time limit: a callback signals
 * the mainloop, and the waiting thread wakes and checks its condition again. The lock is released
 * only during the wait itself, so conditions are evaluated under it.
 */
#include "platform/linux/PulseAudioWait.h"

namespace kestrola::pulse {

bool waitUntil(pa_threaded_mainloop* loop, pa_context* context, pa_usec_t timeout,
               const std::function<bool()>& done) {
    struct Timer {
        pa_threaded_mainloop* loop;
        bool timedOut;
    } timer{loop, false};
    pa_time_event* event = pa_context_rttime_new(
        context, pa_rtclock_now() + timeout,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
            auto* t = static_cast<Timer*>(userdata);
            t->timedOut = true;
            pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    while (!done() && !timer.timedOut) {
        pa_threaded_mainloop_wait(loop);
    }
    // The timer's callback points at `timer` on this stack, so the event must be freed before
    // returning.
    if (event) {
        pa_threaded_mainloop_get_api(loop)->time_free(event);
    }
    // Asked once more, so a condition that came true together with the timeout still counts.
    return done();
}

bool waitForOperation(pa_threaded_mainloop* loop, pa_context* context, pa_usec_t timeout,
                      pa_operation* op) {
    if (!op) {
        return false;
    }
    pa_operation_set_state_callback(
        op,
        [](pa_operation*, void* userdata) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
        },
        loop);
    const bool finished = waitUntil(loop, context, timeout, [op] {
        // Cancelled ends the wait too, as when a lost context cancels its operations.
        return pa_operation_get_state(op) != PA_OPERATION_RUNNING;
    });
    if (!finished) {
        pa_operation_cancel(op);
    }
    pa_operation_unref(op);
    return finished;
}

} // namespace kestrola::pulse
