#pragma once

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <stop_token>

namespace kestrola {

// Suspends the calling main-thread coroutine for `duration`, or less when `stop` is requested
// meanwhile. A wait cut short by a stop request counts as finished: the caller decides from the
// token whether to go on.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, std::stop_token stop = {});

// A handle on a running main-thread task that can be asked to stop. Coroutines on the Qt event
// loop cannot be torn down from outside, so stopping is cooperative: the task holds the token
// and checks it after every wait. Copies share one stop state; equality is identity.
class TaskHandle {
public:
    TaskHandle()
        : source_(std::make_shared<std::stop_source>()) {}

    std::stop_token token() const { return source_->get_token(); }
    void cancel() const { source_->request_stop(); }
    bool isCancelled() const { return source_->stop_requested(); }

    friend bool operator==(const TaskHandle& a, const TaskHandle& b) {
        return a.source_ == b.source_;
    }

private:
    std::shared_ptr<std::stop_source> source_;
};

} // namespace kestrola
