#pragma once
// An io_context with its own threads. Stopping abandons every pending operation at once (the
// coroutines waiting on them are destroyed with the context), which is what makes stop() prompt
// even while a connection sits in a long scripted delay.

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace orv::devgw {

class IoRunner {
 public:
  explicit IoRunner(int threads);
  ~IoRunner();
  IoRunner(const IoRunner&) = delete;
  IoRunner& operator=(const IoRunner&) = delete;

  // Valid until stop(): every I/O object must live in work queued on it, never beside it.
  boost::asio::io_context& context() { return *ioc_; }
  void run();   // starts the threads; call once, after the first work is queued
  void stop();  // idempotent; from one of the runner's own threads it only asks them to stop

 private:
  bool on_own_thread() const;

  int thread_count_;
  std::unique_ptr<boost::asio::io_context> ioc_;
  std::vector<std::thread> threads_;
  std::mutex stop_mutex_;
  bool stopped_ = false;
};

}  // namespace orv::devgw
