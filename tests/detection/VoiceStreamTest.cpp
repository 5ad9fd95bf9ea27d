/*
 * Exercises the hand-over of audio buffers from a producer to a consumer, and a queue that runs
 * its jobs on one worker thread. The stream tests number their buffers, so a loss or a change of
 * order shows in the numbers that come out. Finishing a stream closes it to new buffers but lets
 * the consumer drain what is left before it sees the end. The queue tests cover order, jobs queued
 * by jobs, and a queue destroyed from within.
 */
#include "detection/VoiceStream.h"
#include "detection/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrola {
namespace {

// No samples are filled in, so these buffers serve only for counting.
AudioBufferPtr numbered(int n) {
    auto b = std::make_shared<AudioBuffer>();
    b->frameLength = n; // the number tells the buffers apart
    return b;
}

TEST(VoiceStream, KeepsTheNewest400WhenTheConsumerFallsBehind) {
    VoiceStream s;
    // Every push succeeds even when the stream is full: the oldest buffer gives way, so 0 to 49
    // are lost and 50 to 449 remain.
    for (int i = 0; i < 450; ++i) {
        ASSERT_TRUE(s.push(numbered(i)));
    }
    EXPECT_EQ(s.droppedCount(), 50u);
    s.finish();
    for (int i = 50; i < 450; ++i) {
        AudioBufferPtr b = s.pop();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->frameLength, i);
    }
    EXPECT_EQ(s.pop(), nullptr);
    EXPECT_EQ(s.popFor(std::chrono::milliseconds(0)).status, VoiceStream::Status::finished);
}

TEST(VoiceStream, FinishedStreamRefusesBuffersAndTimesOutWhileOpen) {
    VoiceStream s(2);
    EXPECT_EQ(s.popFor(std::chrono::milliseconds(1)).status, VoiceStream::Status::timeout);
    EXPECT_EQ(s.tryPop(), std::nullopt);
    s.finish();
    // A second finish must change nothing.
    s.finish();
    EXPECT_FALSE(s.push(numbered(1)));
    EXPECT_TRUE(s.isFinished());
    EXPECT_EQ(s.tryPop(), std::nullopt);
}

TEST(VoiceStream, ConsumerOnAnotherThreadSeesEveryBufferThenTheEnd) {
    VoiceStream s(8);
    std::atomic<int> notified = 0;
    s.setNotify([&] { ++notified; });
    std::vector<std::int64_t> got;
    std::thread consumer([&] {
        for (;;) {
            // The long limit turns a stuck stream into a failed check instead of a hang.
            VoiceStream::Item item = s.popFor(std::chrono::seconds(10));
            if (item.status != VoiceStream::Status::buffer) {
                EXPECT_EQ(item.status, VoiceStream::Status::finished);
                return;
            }
            got.push_back(item.buffer->frameLength);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 1000; ++i) {
        s.push(numbered(i));
    }
    s.finish();
    // `got` has no lock, so it may be read only after the join.
    consumer.join();
    // One call for each of the 1000 pushes and one for finish.
    EXPECT_EQ(notified, 1001);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 999); // whatever was dropped, the newest arrives, in order
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(got.size() + s.droppedCount(), 1000u);
}

TEST(SerialQueue, RunsJobsInOrderOnOneThreadAndWaitsForJobsTheyQueue) {
    SerialQueue q("test");
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i) {
        q.enqueue([&, i] {
            if (i == 0) {
                worker = std::this_thread::get_id();
            }
            EXPECT_EQ(std::this_thread::get_id(), worker);
            EXPECT_TRUE(q.isCurrent());
            order.push_back(i);
            // Queued from the worker itself, this job must also be done before waitUntilIdle
            // returns, which makes 101 entries.
            if (i == 99) {
                q.enqueue([&] { order.push_back(100); });
            }
        });
    }
    q.waitUntilIdle();
    ASSERT_EQ(order.size(), 101u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_FALSE(q.isCurrent());
}

TEST(SerialQueue, MayBeDestroyedByItsOwnJob) {
    auto q = std::make_shared<SerialQueue>("test");
    std::atomic<bool> ran = false;
    // Through the handle the audio thread uses: it keeps the queue's state alive while it enqueues.
    const SerialQueue::Enqueuer enqueue = q->enqueuer();
    // The job owns the queue, and `mutable` lets it reset its captured pointer.
    enqueue([&ran, q = std::move(q)]() mutable {
        q.reset(); // the last owner: the queue goes away under its running job
        ran = true;
    });
    // No queue is left to wait on, so this polls for up to about five seconds.
    for (int i = 0; i < 500 && !ran; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace kestrola
