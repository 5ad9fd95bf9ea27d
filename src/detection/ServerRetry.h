#pragma once

#include <QString>

#include <algorithm>
#include <chrono>

namespace kestrola {

// What an owner of listeners does when the sound server goes away while listening is on: the
// tray and `kestrola listen` both follow it. Listening stays switched on, the user is told once
// per loss, and a new listener is started after a wait that grows with every failed try: a
// second, doubled after every failed try, up to ten. A restarting server is back within a second
// or two; one that stays away costs a connection attempt every ten seconds. Any failed start
// during a loss counts as a try: a server that has just come back may not have set up its
// sources yet.
//
// Only the bookkeeping lives here; how to wait (a task, a signal wait) is the owner's.
class ServerRetry {
public:
    static constexpr std::chrono::milliseconds firstDelay{1000};
    static constexpr std::chrono::milliseconds longestDelay{10000};
    static constexpr std::chrono::milliseconds delay(int failedTries) {
        const int doublings = std::clamp(failedTries, 0, 4); // 16 s is past the longest
        return std::min<std::chrono::milliseconds>(firstDelay * (1 << doublings), longestDelay);
    }

    // What the tray says while it waits.
    static QString waitingText() {
        return QStringLiteral("The sound server stopped. Kestrola will listen again when it is "
                              "back.");
    }
    // What `kestrola listen` writes when the wait begins and when it has ended.
    static QString waitingLine() {
        return QStringLiteral("The sound server stopped. Listening again when it is back.");
    }
    static QString resumedLine() { return QStringLiteral("Listening again."); }

    // From the first loss() until reset().
    bool waiting() const { return waiting_; }
    // The server went away (or a start failed while waiting). True when this begins a loss: the
    // one time the user is told.
    bool loss() {
        const bool first = !waiting_;
        waiting_ = true;
        return first;
    }
    // The wait before the next try; counts the try.
    std::chrono::milliseconds nextDelay() { return delay(tries_++); }
    // Failed tries since the server went away.
    int tries() const { return tries_; }
    // Listening runs again, or the user stopped it: the next loss starts afresh.
    void reset() {
        waiting_ = false;
        tries_ = 0;
    }

private:
    bool waiting_ = false;
    int tries_ = 0;
};

} // namespace kestrola
