#include "tasks/MainThreadTask.h"

#include <QCoroTimer>
#include <QMetaObject>
#include <QTimer>

namespace kestrola {

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, std::stop_token stop) {
    if (stop.stop_requested()) {
        co_return;
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(duration);
    // A stop may be requested from any thread; restarting the timer at 0 ms on its own thread
    // ends the wait at the next turn of the event loop. If the wait is over before the queued
    // call runs, the timer is gone and Qt drops the call.
    std::stop_callback onStop(stop, [&timer] {
        QMetaObject::invokeMethod(
            &timer, [&timer] { timer.start(0); }, Qt::QueuedConnection);
    });
    co_await timer;
}

} // namespace kestrola
