#pragma once
// The live adapter's mailbox: many producers, one consumer (the adapter thread).
//
// Only audio is bounded: while `audio_limit` chunks wait, a new chunk displaces the oldest waiting
// chunk (counted in `dropped`); every other event is always kept, in order.
//
// Lock order: the queue mutex is always taken last and is never held while another lock is taken.
// Callers may push while holding their own locks (the capture command pushes Pause under the
// session's workers-slot lock); nothing here calls out while holding the mutex.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "live/live_event.hpp"

namespace orv::live {

inline constexpr std::uint64_t kLiveQueueAudioLimit = 64;
inline constexpr std::chrono::milliseconds kLiveQueuePopWait{100};

class LiveQueue {
 public:
  explicit LiveQueue(std::uint64_t audio_limit = kLiveQueueAudioLimit,
                     std::chrono::milliseconds pop_wait = kLiveQueuePopWait)
      : audio_limit_(audio_limit), pop_wait_(pop_wait) {}
  LiveQueue(const LiveQueue&) = delete;
  LiveQueue& operator=(const LiveQueue&) = delete;

  std::uint64_t audio_limit() const noexcept { return audio_limit_; }
  // Audio chunks displaced since creation; lock-free, for the live statistics.
  std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
  // Audio chunks waiting now.
  std::uint64_t audio_pending() const;
  // Events of any kind waiting now.
  std::size_t size() const;
  // The consumer is inside its wait for a push (lets tests push exactly during the wait).
  bool consumer_waiting() const;

 private:
  friend void live_queue_push(LiveQueue& q, LiveEvent event);
  friend std::optional<LiveEvent> live_queue_pop(LiveQueue& q);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<LiveEvent> events_;      // oldest at the front
  std::uint64_t audio_pending_ = 0;   // AudioChunk events in events_
  bool waiting_ = false;
  const std::uint64_t audio_limit_;
  const std::chrono::milliseconds pop_wait_;
  std::atomic<std::uint64_t> dropped_{0};  // only incremented, under mu_
};

// A new, empty queue to be shared by the session's threads.
std::shared_ptr<LiveQueue> live_queue_new(std::uint64_t audio_limit = kLiveQueueAudioLimit);

// Appends an event; never blocks beyond the mutex and never fails. Any producer thread.
void live_queue_push(LiveQueue& q, LiveEvent event);

// The oldest event. On an empty queue waits once, at most the pop wait (100 ms), for a push; a
// wake-up, a timeout and a spurious wake-up all end the wait. Nothing when none arrived.
// Consumer thread only.
std::optional<LiveEvent> live_queue_pop(LiveQueue& q);

// Drops one shared reference; the last one frees the queue and every event still in it.
inline void live_queue_release(std::shared_ptr<LiveQueue>& q) noexcept { q.reset(); }

}  // namespace orv::live
