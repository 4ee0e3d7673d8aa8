/*
 * Implements the writer's queue with one mutex and one condition variable. Senders append under
 * the lock, the single receiver swaps out the whole deque at once, and two flags mark each end
 * closed.
 */
#include "evidence/line_channel.hpp"

#include <utility>

namespace orv::evidence {

LineChannel::LineChannel() : finished_future_(finished_.get_future().share()) {}

void LineChannel::send(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (receiving_closed_) return;
    lines_.push_back(std::move(line));
  }
  ready_.notify_one();
}

void LineChannel::close_sending() {
  {
    std::lock_guard lock(mutex_);
    sending_closed_ = true;
  }
  ready_.notify_one();
}

bool LineChannel::receive(std::deque<std::string>& out) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !lines_.empty() || sending_closed_; });
  // Woken by close_sending with lines still queued, it returns them first; it returns false only
  // once the queue is empty.
  if (lines_.empty()) return false;
  out.clear();
  out.swap(lines_);
  return true;
}

void LineChannel::close_receiving() {
  // Declared before the lock, so the dropped lines are destroyed after the mutex is released.
  std::deque<std::string> dropped;
  std::lock_guard lock(mutex_);
  receiving_closed_ = true;
  dropped.swap(lines_);
}

void LineChannel::mark_finished() { finished_.set_value(); }

}  // namespace orv::evidence
