#pragma once
// An unbounded many-to-one channel of text lines between an evidence log's senders and its writer
// thread. Senders never wait on the writer; the writer sees the end once the last sender is gone
// and every queued line has been taken.

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>

namespace orv::evidence {

class LineChannel {
 public:
  LineChannel();
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // Queues a line; dropped once the receiving end is gone.
  void send(std::string line);
  // Called once, when the last sender handle is dropped.
  void close_sending();

  // Waits for lines and moves every queued one into `out`. False when the sending side is closed
  // and nothing is left.
  bool receive(std::deque<std::string>& out);
  // The writer has stopped reading: queued and later lines are dropped.
  void close_receiving();
  // The writer has released the file: `finished()` becomes ready.
  void mark_finished();

  std::shared_future<void> finished() const { return finished_future_; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool sending_closed_ = false;
  bool receiving_closed_ = false;
  std::promise<void> finished_;
  std::shared_future<void> finished_future_;
};

}  // namespace orv::evidence
