#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kestrola {

// A serial work queue: one worker thread runs the jobs in the order they were enqueued.
// Enqueuing never blocks on the jobs, so an audio thread may enqueue. Jobs still waiting when
// the queue is destroyed are dropped; destroying the queue from one of its own jobs is allowed.
class SerialQueue {
public:
    using Job = std::function<void()>;

    explicit SerialQueue(std::string label);
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    ~SerialQueue();

    const std::string& label() const;

    void enqueue(Job job) const;

    // Blocks until the queue is empty and no job runs, so jobs that jobs enqueue have run too.
    // Must not be called from a job.
    void waitUntilIdle() const;

    // A handle that enqueues on this queue for as long as the queue lives, and drops jobs after
    // that; for callers (the audio thread) that must not keep the queue's owner alive.
    using Enqueuer = std::function<void(Job)>;
    Enqueuer enqueuer() const;

    bool isCurrent() const; // true inside a job of this queue

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace kestrola
