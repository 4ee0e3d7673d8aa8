// Real-time waits of the live queue's pop, with loose bounds.

#include "live/live_queue.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace orv::live {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// With default construction, pop on an empty queue waits about 100 ms and then returns nothing.
// The bounds of 95 ms and 2 s leave room for timer slack.
TEST(LiveQueueWait, PopOnEmptyQueueReturnsNothingAfterAboutOneHundredMs) {
  LiveQueue q;
  const auto begin = Clock::now();
  const std::optional<LiveEvent> e = live_queue_pop(q);
  const auto took = Clock::now() - begin;
  EXPECT_FALSE(e.has_value());
  EXPECT_GE(took, milliseconds(95));
  EXPECT_LT(took, milliseconds(2000));
}

TEST(LiveQueueWait, PushDuringTheWaitEndsItWithThatEvent) {
  // A long wait makes a missed wake-up show plainly.
  LiveQueue q(kLiveQueueAudioLimit, milliseconds(20'000));
  std::optional<LiveEvent> got;
  Clock::duration took{};
  std::thread consumer([&] {
    const auto begin = Clock::now();
    got = live_queue_pop(q);
    took = Clock::now() - begin;
  });

  const auto deadline = Clock::now() + milliseconds(5000);
  while (!q.consumer_waiting() && Clock::now() < deadline) std::this_thread::yield();
  const bool was_waiting = q.consumer_waiting();
  live_queue_push(q, LiveEvent{LiveEvent::Stop{}});
  consumer.join();

  ASSERT_TRUE(was_waiting);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(std::holds_alternative<LiveEvent::Stop>(got->kind));
  // Returning well under the 20-second wait shows the push woke the consumer instead of a timeout,
  // and a size of 0 shows the event was taken.
  EXPECT_LT(took, milliseconds(10'000));
  EXPECT_EQ(q.size(), 0u);
}

TEST(LiveQueueWait, WaitingEventIsReturnedAtOnce) {
  // An event already queued must be returned without waiting out the 20-second timeout.
  LiveQueue q(kLiveQueueAudioLimit, milliseconds(20'000));
  live_queue_push(q, LiveEvent{LiveEvent::Pause{false}});
  const auto begin = Clock::now();
  const std::optional<LiveEvent> e = live_queue_pop(q);
  EXPECT_TRUE(e.has_value());
  EXPECT_LT(Clock::now() - begin, milliseconds(10'000));
}

}  // namespace
}  // namespace orv::live
