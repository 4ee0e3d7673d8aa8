/*
 * Implements the channel's two ends over one shared state. The sender appends under the mutex and
 * wakes the receiver, which waits on the condition variable until an item arrives or the sender
 * closes. Each end's close clears its open flag under the lock and then drops its share of the
 * state, so the other end sees the change on its next call. A moved-from end holds no state, and
 * every call on it returns false or nothing.
 */
#include "asr/input_channel.hpp"

namespace orv::asr {

namespace {

std::optional<WorkerInput> take_front(std::deque<WorkerInput>& items) {
  std::optional<WorkerInput> input(std::move(items.front()));
  items.pop_front();
  return input;
}

}  // namespace

InputSender& InputSender::operator=(InputSender&& other) noexcept {
  if (this != &other) {
    close();
    s_ = std::move(other.s_);
  }
  return *this;
}

bool InputSender::send(WorkerInput input) {
  if (!s_) return false;
  {
    std::lock_guard lock(s_->mu);
    if (!s_->receiver_open) return false;
    s_->items.push_back(std::move(input));
  }
  s_->cv.notify_one();
  return true;
}

void InputSender::close() noexcept {
  if (!s_) return;
  {
    std::lock_guard lock(s_->mu);
    s_->sender_open = false;
  }
  s_->cv.notify_all();
  s_.reset();
}

InputReceiver& InputReceiver::operator=(InputReceiver&& other) noexcept {
  if (this != &other) {
    close();
    s_ = std::move(other.s_);
  }
  return *this;
}

std::optional<WorkerInput> InputReceiver::recv() {
  if (!s_) return std::nullopt;
  std::unique_lock lock(s_->mu);
  // Waking when sender_open turns false lets recv return once the sender has gone, but items still
  // queued are handed out first.
  s_->cv.wait(lock, [&] { return !s_->items.empty() || !s_->sender_open; });
  if (s_->items.empty()) return std::nullopt;
  return take_front(s_->items);
}

std::optional<WorkerInput> InputReceiver::try_recv() {
  if (!s_) return std::nullopt;
  std::lock_guard lock(s_->mu);
  if (s_->items.empty()) return std::nullopt;
  return take_front(s_->items);
}

void InputReceiver::close() noexcept {
  if (!s_) return;
  std::deque<WorkerInput> dropped;
  {
    std::lock_guard lock(s_->mu);
    s_->receiver_open = false;
    // The dropped inputs are destroyed when dropped goes out of scope, after the lock is released.
    dropped.swap(s_->items);
  }
  s_.reset();
}

std::pair<InputSender, InputReceiver> make_input_channel() {
  auto state = std::make_shared<detail::InputChannelState>();
  return {InputSender(state), InputReceiver(state)};
}

}  // namespace orv::asr
