/*
 * A mutex-guarded FIFO with a busy flag: the first push after idle calls wake outside the lock,
 * take empties the queue, and close drops everything.
 */
#include "platform/linux/page_queue.hpp"

#include <iterator>

namespace orv::platform {

void PageQueue::push(std::string item) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    items_.push_back(std::move(item));
    // While busy, a delivery is already pending, so waking again would only duplicate it.
    if (busy_) return;
    busy_ = true;
  }
  if (wake_) wake_();
}

std::vector<std::string> PageQueue::take() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) {
    busy_ = false;
    return {};
  }
  std::vector<std::string> out(std::make_move_iterator(items_.begin()),
                               std::make_move_iterator(items_.end()));
  items_.clear();
  return out;
}

void PageQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  items_.clear();
}

}  // namespace orv::platform
