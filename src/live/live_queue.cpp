#include "live/live_queue.hpp"

#include <algorithm>
#include <utility>

namespace orv::live {

std::uint64_t LiveQueue::audio_pending() const {
  std::lock_guard lock(mu_);
  return audio_pending_;
}

std::size_t LiveQueue::size() const {
  std::lock_guard lock(mu_);
  return events_.size();
}

bool LiveQueue::consumer_waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

std::shared_ptr<LiveQueue> live_queue_new(std::uint64_t audio_limit) {
  return std::make_shared<LiveQueue>(audio_limit);
}

void live_queue_push(LiveQueue& q, LiveEvent event) {
  // A displaced chunk is freed after the mutex is released.
  std::optional<LiveEvent> displaced;
  {
    std::lock_guard lock(q.mu_);
    if (event.is_audio()) {
      if (q.audio_pending_ >= q.audio_limit_) {
        const auto oldest = std::find_if(q.events_.begin(), q.events_.end(),
                                         [](const LiveEvent& e) { return e.is_audio(); });
        if (oldest != q.events_.end()) {
          // The new chunk takes the displaced one's place in the count.
          displaced.emplace(std::move(*oldest));
          q.events_.erase(oldest);
          q.dropped_.fetch_add(1, std::memory_order_relaxed);
        } else {
          ++q.audio_pending_;
        }
      } else {
        ++q.audio_pending_;
      }
    }
    q.events_.push_back(std::move(event));
  }
  q.cv_.notify_one();
}

std::optional<LiveEvent> live_queue_pop(LiveQueue& q) {
  std::unique_lock lock(q.mu_);
  if (q.events_.empty()) {
    // One wait only: the adapter has other work on its loop and simply pops again.
    q.waiting_ = true;
    q.cv_.wait_for(lock, q.pop_wait_);
    q.waiting_ = false;
    if (q.events_.empty()) return std::nullopt;
  }
  std::optional<LiveEvent> front(std::move(q.events_.front()));
  q.events_.pop_front();
  if (front->is_audio()) --q.audio_pending_;
  return front;
}

}  // namespace orv::live
