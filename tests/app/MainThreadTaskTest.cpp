// Cancellable waits on the main thread.

#include "tasks/MainThreadTask.h"

#include "ControllerTestSupport.h"

#include <thread>

namespace kestrola::test {
namespace {

using namespace std::chrono_literals;

// Runs a wait as a detached task and tells when it has ended.
QCoro::Task<> wait(std::chrono::milliseconds duration, std::stop_token stop, bool& ended) {
    co_await sleepFor(duration, stop);
    // Reached after a stop as well as after the full time, so the flag shows that the wait
    // returned, not why.
    ended = true;
}

TEST(MainThreadTaskTest, AStopRequestEndsAWaitAsFinished) {
    struct Case {
        const char* name;
        bool stopFromAnotherThread;
        bool stopBeforeStart;
    };
    const Case cases[] = {
        {"from the main thread", false, false},
        {"from another thread", true, false},
        {"before the wait starts", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TaskHandle handle;
        if (c.stopBeforeStart) {
            handle.cancel();
        }
        bool ended = false;
        // Ten minutes is far beyond the 5 s allowed below, so only the stop can set `ended` in
        // time.
        wait(10min, handle.token(), ended);
        if (c.stopFromAnotherThread) {
            // Joined at once, so the request has been made before the checks read the handle.
            std::thread([&] { handle.cancel(); }).join();
        } else {
            handle.cancel();
        }
        EXPECT_TRUE(handle.isCancelled());
        EXPECT_TRUE(waitFor([&] { return ended; }, 5000));
    }
}

TEST(MainThreadTaskTest, AnUncancelledWaitRunsItsTime) {
    bool ended = false;
    // An empty stop token has no stop state, so nothing can cut this wait short.
    wait(50ms, {}, ended);
    EXPECT_FALSE(ended);
    EXPECT_TRUE(waitFor([&] { return ended; }, 5000));
}

TEST(MainThreadTaskTest, HandlesAreEqualOnlyToTheirCopies) {
    const TaskHandle a;
    const TaskHandle copy = a;
    const TaskHandle b;
    EXPECT_EQ(a, copy);
    EXPECT_FALSE(a == b);
    // Copies share one cancellation state: cancelling `copy` shows in `a`, while the separately
    // made `b` stays uncancelled.
    copy.cancel();
    EXPECT_TRUE(a.isCancelled());
    EXPECT_FALSE(b.isCancelled());
}

} // namespace
} // namespace kestrola::test
