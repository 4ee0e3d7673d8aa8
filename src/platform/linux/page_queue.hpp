#pragma once
// The one ordered queue from the backend to the page: command replies and events, pushed from any
// thread, drained on the main thread. Keeping both in one FIFO is what makes an event emitted before
// a reply reach the page before that reply.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orv::platform {

class PageQueue {
 public:
  // `wake` asks the main thread to call take(); it is called from the pushing thread, outside the
  // lock, only when the queue turns from idle to busy.
  using Wake = std::function<void()>;
  explicit PageQueue(Wake wake) : wake_(std::move(wake)) {}

  // Any thread. Dropped once the queue is closed.
  void push(std::string item);

  // Main thread: everything queued so far, in order. The queue stays busy (pushes do not wake)
  // until a take() finds it empty, so the consumer calls take() again after each delivery.
  std::vector<std::string> take();

  // The page is gone: later pushes are dropped, queued items discarded.
  void close();

 private:
  std::mutex mutex_;
  std::deque<std::string> items_;
  bool busy_ = false;
  bool closed_ = false;
  Wake wake_;
};

}  // namespace orv::platform
