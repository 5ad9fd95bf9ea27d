#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QTest>

#include <functional>

namespace kestrola::test {

// Runs the event loop until `done` answers true or `timeoutMs` have passed; true when it got done.
// Needs Qt6::Test.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// Runs the event loop until `geometry` is a place on screen that has not changed for `quietMs`:
// a window or tray icon that the window manager or the tray has stopped moving. True when it got
// there within `timeoutMs`.
inline bool waitForSteady(const std::function<QRect()>& geometry, int quietMs = 200,
                          int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer quiet;
    quiet.start();
    QRect last = geometry();
    while (last.isEmpty() || quiet.elapsed() < quietMs) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(10);
        const QRect now = geometry();
        if (now != last) {
            last = now;
            quiet.restart();
        }
    }
    return true;
}

} // namespace kestrola::test
