#pragma once

#include <QElapsedTimer>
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

} // namespace kestrola::test
