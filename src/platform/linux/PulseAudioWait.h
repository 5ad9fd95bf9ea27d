#pragma once

#include <pulse/pulseaudio.h>

#include <functional>

namespace kestrola::pulse {

// Waits on a threaded mainloop, whose lock the caller holds, until `done` holds or `timeout`
// passes; a timer on the context wakes the wait when nothing else does. Returns `done()`.
bool waitUntil(pa_threaded_mainloop* loop, pa_context* context, pa_usec_t timeout,
               const std::function<bool()>& done);

// Waits, as waitUntil, for an operation to finish; one that does not finish in time is
// cancelled. Takes the operation's reference (a null one is a failure). Returns whether it
// finished.
bool waitForOperation(pa_threaded_mainloop* loop, pa_context* context, pa_usec_t timeout,
                      pa_operation* op);

} // namespace kestrola::pulse
