/*
 * Guards one optional writer sender with a mutex, so any thread can hand a message to the current
 * connection's writer, put in a new connection's sender, or take it out. Each method holds the
 * lock only for that hand-over.
 */
#include "ws/writer_slot.hpp"

#include <utility>

namespace orv::ws {

bool WriterSlot::queue(WsMessage message) {
  std::lock_guard lock(mu_);
  return sender_ && sender_->send(std::move(message));
}

bool WriterSlot::queue_json(const json::Value& value) {
  std::lock_guard lock(mu_);
  if (!sender_) return false;
  return sender_->send(WsText{json::write(value)});
}

bool WriterSlot::has_open_sender() const {
  std::lock_guard lock(mu_);
  return sender_ && sender_->is_open();
}

void WriterSlot::install(WriterSender sender) {
  std::optional<WriterSender> old;
  {
    std::lock_guard lock(mu_);
    // The replaced sender moves into `old`, which is destroyed when the function returns, after
    // the lock is released.
    old.swap(sender_);
    sender_ = std::move(sender);
  }
}

std::optional<WriterSender> WriterSlot::take() {
  std::lock_guard lock(mu_);
  std::optional<WriterSender> out;
  out.swap(sender_);
  return out;
}

}  // namespace orv::ws
