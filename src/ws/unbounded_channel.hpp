#pragma once
// An unbounded FIFO between threads with an awaitable receive: any number of senders, one
// receiver. A send never blocks and fails only once the receiver is gone; the channel ends for the
// receiver when the last sender is gone and the queue is empty.
//
// The waiting receiver parks its completion handler here; a send (or the deadline timer) takes it
// out under the mutex and posts it, so a wake-up can never be lost and no item is ever consumed by
// a wait that lost a race against a timer.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orv::ws {

namespace channel_detail {

template <class T>
struct Core {
  std::mutex mu;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiver_open = true;
  std::uint64_t wait_gen = 0;     // one per wait of the receiver
  std::uint64_t expired_gen = 0;  // the wait whose deadline has passed
  std::optional<std::function<void()>> waiter;

  bool ready_locked() const { return !items.empty() || senders == 0; }

  // Takes the parked handler out (under the lock); post it after unlocking.
  std::optional<std::function<void()>> take_waiter_locked() {
    std::optional<std::function<void()>> h;
    h.swap(waiter);
    return h;
  }
};

// Runs the parked wake (which posts the receiver's completion to its own executor).
template <class T>
void post_waiter(std::optional<std::function<void()>> h) {
  if (h && *h) (*h)();
}

// Wraps a move-only completion handler into a copyable wake that posts it.
template <class Handler>
std::function<void()> make_wake(Handler&& handler) {
  auto h = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
  auto ex = boost::asio::get_associated_executor(*h);
  return [h, ex] { boost::asio::post(ex, [h]() mutable { std::move(*h)(); }); };
}

}  // namespace channel_detail

template <class T>
class ChannelSender {
 public:
  ChannelSender() = default;
  explicit ChannelSender(std::shared_ptr<channel_detail::Core<T>> core) : core_(std::move(core)) {
    if (core_) {
      std::lock_guard lock(core_->mu);
      ++core_->senders;
    }
  }
  ChannelSender(const ChannelSender& o) : ChannelSender(o.core_) {}
  ChannelSender(ChannelSender&& o) noexcept : core_(std::move(o.core_)) {}
  ChannelSender& operator=(ChannelSender o) noexcept {
    std::swap(core_, o.core_);
    return *this;
  }
  ~ChannelSender() { reset(); }

  // Queues `item`; false when this sender is empty or the receiver is gone.
  bool send(T item) const {
    if (!core_) return false;
    std::optional<std::function<void()>> h;
    {
      std::lock_guard lock(core_->mu);
      if (!core_->receiver_open) return false;
      core_->items.push_back(std::move(item));
      h = core_->take_waiter_locked();
    }
    channel_detail::post_waiter<T>(std::move(h));
    return true;
  }

  // Whether the receiver is still there.
  bool is_open() const {
    if (!core_) return false;
    std::lock_guard lock(core_->mu);
    return core_->receiver_open;
  }

  explicit operator bool() const noexcept { return core_ != nullptr; }

  // Lets go of the channel; the last sender ends it for the receiver.
  void reset() noexcept {
    if (!core_) return;
    std::optional<std::function<void()>> h;
    {
      std::lock_guard lock(core_->mu);
      if (--core_->senders == 0) h = core_->take_waiter_locked();
    }
    channel_detail::post_waiter<T>(std::move(h));
    core_.reset();
  }

 private:
  std::shared_ptr<channel_detail::Core<T>> core_;
};

// What a receive found.
template <class T>
struct Received {
  enum class Kind { item, closed, timeout };
  Kind kind = Kind::closed;
  std::optional<T> item;

  bool has_item() const { return kind == Kind::item; }
};

template <class T>
class ChannelReceiver {
 public:
  ChannelReceiver() = default;
  explicit ChannelReceiver(std::shared_ptr<channel_detail::Core<T>> core) : core_(std::move(core)) {}
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ChannelReceiver(ChannelReceiver&& o) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& o) noexcept {
    if (this != &o) {
      close();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  ~ChannelReceiver() { close(); }

  // The next item without waiting.
  std::optional<T> try_receive() {
    if (!core_) return std::nullopt;
    std::lock_guard lock(core_->mu);
    if (core_->items.empty()) return std::nullopt;
    T item = std::move(core_->items.front());
    core_->items.pop_front();
    return item;
  }

  // Every sender gone and nothing left to take.
  bool ended() const {
    if (!core_) return true;
    std::lock_guard lock(core_->mu);
    return core_->items.empty() && core_->senders == 0;
  }

  // The next item; nothing once the channel has ended.
  boost::asio::awaitable<std::optional<T>> receive() {
    auto r = co_await receive_until(std::nullopt);
    co_return std::move(r.item);
  }

  // The next item, or closed, or timeout when `deadline` passes first (an item that is there at
  // the deadline is still taken).
  boost::asio::awaitable<Received<T>> receive_until(
      std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!core_) co_return Received<T>{};
    for (;;) {
      std::uint64_t gen = 0;
      {
        std::lock_guard lock(core_->mu);
        if (!core_->items.empty()) {
          Received<T> r{Received<T>::Kind::item, std::move(core_->items.front())};
          core_->items.pop_front();
          co_return r;
        }
        if (core_->senders == 0) co_return Received<T>{};
        gen = ++core_->wait_gen;
      }
      if (deadline && std::chrono::steady_clock::now() >= *deadline) {
        co_return Received<T>{Received<T>::Kind::timeout, std::nullopt};
      }
      std::optional<boost::asio::steady_timer> timer;
      if (deadline) {
        timer.emplace(co_await boost::asio::this_coro::executor);
        timer->expires_at(*deadline);
        timer->async_wait([core = core_, gen](boost::system::error_code ec) {
          if (ec) return;  // cancelled with its wait
          std::optional<std::function<void()>> h;
          {
            std::lock_guard lock(core->mu);
            if (core->wait_gen != gen) return;
            core->expired_gen = gen;
            h = core->take_waiter_locked();
          }
          channel_detail::post_waiter<T>(std::move(h));
        });
      }
      co_await wait_ready(gen, boost::asio::use_awaitable);
      // Loop: take what arrived, or report the end or the deadline.
    }
  }

  // Refuses further sends and drops what is queued.
  void close() noexcept {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mu);
      core_->receiver_open = false;
      dropped.swap(core_->items);
      core_->waiter.reset();
    }
    core_.reset();
  }

 private:
  template <class Token>
  auto wait_ready(std::uint64_t gen, Token&& token) {
    return boost::asio::async_initiate<Token, void()>(
        [core = core_, gen](auto handler) {
          std::unique_lock lock(core->mu);
          if (core->ready_locked() || core->expired_gen == gen) {
            lock.unlock();
            channel_detail::make_wake(std::move(handler))();
            return;
          }
          core->waiter.emplace(channel_detail::make_wake(std::move(handler)));
        },
        token);
  }

  std::shared_ptr<channel_detail::Core<T>> core_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto core = std::make_shared<channel_detail::Core<T>>();
  return {ChannelSender<T>(core), ChannelReceiver<T>(core)};
}

}  // namespace orv::ws
