#include "detection/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrola {

struct SerialQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool running = false; // a job is running
    bool closed = false;
    std::thread::id workerId;
    std::thread worker;

    void enqueue(Job job) {
        {
            std::lock_guard lock(mutex);
            if (closed) {
                return;
            }
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // The worker holds the state itself, so a queue destroyed from inside a job can let its
    // detached worker finish that job safely.
    static void run(const std::shared_ptr<State>& self) {
        std::unique_lock lock(self->mutex);
        for (;;) {
            self->wake.wait(lock, [&] { return self->closed || !self->jobs.empty(); });
            if (self->closed) {
                return;
            }
            Job job = std::move(self->jobs.front());
            self->jobs.pop_front();
            self->running = true;
            lock.unlock();
            job();
            job = nullptr; // release what the job captured before taking the lock again
            lock.lock();
            self->running = false;
            if (self->jobs.empty()) {
                self->idle.notify_all();
            }
        }
    }
};

SerialQueue::SerialQueue(std::string label)
    : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    std::lock_guard lock(state_->mutex);
    state_->worker = std::thread([s = state_] { State::run(s); });
    state_->workerId = state_->worker.get_id();
}

SerialQueue::~SerialQueue() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->jobs);
    }
    state_->wake.notify_all();
    state_->idle.notify_all();
    if (isCurrent()) {
        state_->worker.detach();
    } else {
        state_->worker.join();
    }
    // `dropped` is destroyed here, outside the lock: its jobs may hold things whose destructors
    // enqueue.
}

const std::string& SerialQueue::label() const {
    return state_->label;
}

void SerialQueue::enqueue(Job job) const {
    state_->enqueue(std::move(job));
}

void SerialQueue::waitUntilIdle() const {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(
        lock, [this] { return state_->closed || (state_->jobs.empty() && !state_->running); });
}

SerialQueue::Enqueuer SerialQueue::enqueuer() const {
    return [weak = std::weak_ptr<State>(state_)](Job job) {
        if (auto s = weak.lock()) {
            s->enqueue(std::move(job));
        }
    };
}

bool SerialQueue::isCurrent() const {
    std::lock_guard lock(state_->mutex);
    return std::this_thread::get_id() == state_->workerId;
}

} // namespace kestrola
