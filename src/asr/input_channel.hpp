#pragma once
// An unbounded first-in-first-out channel of WorkerInput between one sending and one receiving
// thread. The sender never waits; either side learns when the other has gone.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "asr/worker_input.hpp"

namespace orv::asr {

namespace detail {
struct InputChannelState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<WorkerInput> items;
  bool sender_open = true;
  bool receiver_open = true;
};
}  // namespace detail

class InputSender {
 public:
  explicit InputSender(std::shared_ptr<detail::InputChannelState> s) : s_(std::move(s)) {}
  InputSender(InputSender&&) noexcept = default;
  InputSender& operator=(InputSender&&) noexcept;
  InputSender(const InputSender&) = delete;
  InputSender& operator=(const InputSender&) = delete;
  ~InputSender() { close(); }

  // False when the receiver has gone; the input is then dropped.
  bool send(WorkerInput input);
  void close() noexcept;

 private:
  std::shared_ptr<detail::InputChannelState> s_;
};

class InputReceiver {
 public:
  explicit InputReceiver(std::shared_ptr<detail::InputChannelState> s) : s_(std::move(s)) {}
  InputReceiver(InputReceiver&&) noexcept = default;
  InputReceiver& operator=(InputReceiver&&) noexcept;
  InputReceiver(const InputReceiver&) = delete;
  InputReceiver& operator=(const InputReceiver&) = delete;
  ~InputReceiver() { close(); }

  // The next input, waiting for it; nothing once the sender has gone and the channel is empty.
  std::optional<WorkerInput> recv();
  // The next input if one is waiting now.
  std::optional<WorkerInput> try_recv();
  // Further sends fail; waiting inputs are dropped.
  void close() noexcept;

 private:
  std::shared_ptr<detail::InputChannelState> s_;
};

std::pair<InputSender, InputReceiver> make_input_channel();

}  // namespace orv::asr
