/*
 * Implements the channel as one LiveChannelState shared by all senders and the receiver: a
 * mutex-guarded deque of messages, a sender count, a receiver-alive flag and a wake with room for
 * one signal. Each send queues its message under the mutex and signals the wake. The receiving
 * coroutine calls try_receive, then ended(), and only then awaits the wake. Each copy of a sender
 * adds to the count; release or destruction takes one away, and the last one signals so the
 * receiver sees the end. Destroying the receiver marks it dead, drops the queue and destroys the
 * wake, so every later send returns false.
 */
#include "live/live_message.hpp"

#include <deque>
#include <mutex>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace orv::live {

// The wake holds at most one pending signal: a second one while it is full is redundant, because
// the receiver drains the whole deque before it waits again.
using Wake = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

struct LiveChannelState {
  // The wake's buffer holds one signal, so one signal sent before the receiver starts waiting is
  // still there when it does.
  explicit LiveChannelState(boost::asio::any_io_executor ex) { wake.emplace(std::move(ex), 1); }

  std::mutex mu;
  std::deque<LiveMessage> queue;
  std::uint64_t senders = 0;
  bool receiver_alive = true;
  // Destroyed with the receiver, so a sender outliving the runtime never touches its services.
  std::optional<Wake> wake;

  // Caller holds `mu`.
  void signal() {
    // try_send fails without blocking when the one slot is already full, and that result is
    // ignored.
    if (receiver_alive && wake) wake->try_send(boost::system::error_code{});
  }
};

namespace {

void add_sender(const std::shared_ptr<LiveChannelState>& s) {
  // A default-constructed or moved-from sender has no state, so it neither counts nor signals.
  if (!s) return;
  std::lock_guard lock(s->mu);
  ++s->senders;
}

void drop_sender(const std::shared_ptr<LiveChannelState>& s) {
  if (!s) return;
  std::lock_guard lock(s->mu);
  // When the last sender goes, a waiting receiver wakes, finds ended() true once the queue is
  // drained, and returns nothing or Closed.
  if (--s->senders == 0) s->signal();
}

}  // namespace

LiveSender::LiveSender(std::shared_ptr<LiveChannelState> state) : state_(std::move(state)) {
  add_sender(state_);
}

LiveSender::LiveSender(const LiveSender& other) : state_(other.state_) { add_sender(state_); }

LiveSender& LiveSender::operator=(const LiveSender& other) {
  if (this != &other) {
    // The copy adds to the count before the move assignment releases the old channel, so the count
    // never dips to zero while this sender moves between channels.
    LiveSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

LiveSender& LiveSender::operator=(LiveSender&& other) noexcept {
  if (this != &other) {
    // The old channel's count drops first; `other` then hands over its reference without a new
    // increment, and its own destructor does nothing.
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

LiveSender::~LiveSender() { release(); }

void LiveSender::release() noexcept {
  // A null state means the sender was already released or moved from, so no channel loses a count
  // twice.
  if (!state_) return;
  drop_sender(state_);
  state_.reset();
}

bool LiveSender::send(LiveMessage message) const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  if (!state_->receiver_alive) return false;
  state_->queue.push_back(std::move(message));
  state_->signal();
  return true;
}

LiveReceiver::LiveReceiver(std::shared_ptr<LiveChannelState> state) : state_(std::move(state)) {}

LiveReceiver& LiveReceiver::operator=(LiveReceiver&& other) noexcept {
  if (this != &other) {
    // The temporary takes the old state, and its destructor marks that channel's receiver gone
    // when this block ends.
    LiveReceiver gone(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

LiveReceiver::~LiveReceiver() {
  if (!state_) return;
  std::deque<LiveMessage> dropped;
  {
    std::lock_guard lock(state_->mu);
    state_->receiver_alive = false;
    // The swap moves the queued messages out, so they are destroyed after the mutex is released.
    dropped.swap(state_->queue);
    // This happens under the mutex, so a concurrent signal() sees either a live wake or none.
    state_->wake.reset();
  }
}

std::optional<LiveMessage> LiveReceiver::try_receive() {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  if (state_->queue.empty()) return std::nullopt;
  LiveMessage m = std::move(state_->queue.front());
  state_->queue.pop_front();
  return m;
}

bool LiveReceiver::ended() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mu);
  return state_->senders == 0 && state_->queue.empty();
}

boost::asio::awaitable<void> LiveReceiver::wait() {
  if (!state_) co_return;
  {
    std::lock_guard lock(state_->mu);
    // No wait is needed when a message is already queued or the channel has ended.
    if (!state_->queue.empty() || state_->senders == 0) co_return;
  }
  // A signal sent between the check and here stays buffered in the wake, so it is not missed.
  auto [ec] = co_await state_->wake->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  (void)ec;
}

boost::asio::awaitable<std::optional<LiveMessage>> LiveReceiver::receive() {
  for (;;) {
    if (auto m = try_receive()) co_return m;
    if (ended()) co_return std::nullopt;
    // wait() can return spuriously; the loop checks the queue again.
    co_await wait();
  }
}

boost::asio::awaitable<LiveReceive> LiveReceiver::receive_until(
    std::chrono::steady_clock::time_point deadline) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The timer is armed once, so every pass of the loop races against the same deadline.
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
  for (;;) {
    if (auto m = try_receive()) co_return LiveReceive{std::move(*m)};
    if (ended()) co_return LiveReceive{LiveReceive::Closed{}};
    if (std::chrono::steady_clock::now() >= deadline) co_return LiveReceive{LiveReceive::TimedOut{}};
    // Only the wake and the timer race here; a message is never inside either.
    co_await (wait() || timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
  }
}

LiveChannel live_channel_new(boost::asio::any_io_executor executor) {
  auto state = std::make_shared<LiveChannelState>(std::move(executor));
  // Both ends share one state, and this channel starts with a sender count of 1.
  LiveChannel ch{LiveSender(state), LiveReceiver(state)};
  return ch;
}

}  // namespace orv::live
