#include "devgw/io_runner.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>

namespace orv::devgw {

IoRunner::IoRunner(int threads)
    : thread_count_(threads), ioc_(std::make_unique<boost::asio::io_context>(threads)) {}

IoRunner::~IoRunner() { stop(); }

void IoRunner::run() {
  for (int i = 0; i < thread_count_; ++i) {
    threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "devgw-io");
      // Connection code reports failures as values; anything escaping is one connection's bad
      // luck and must not take the process with it.
      for (;;) {
        try {
          ioc_->run();
          return;
        } catch (const std::exception&) {
        } catch (...) {
        }
      }
    });
  }
}

bool IoRunner::on_own_thread() const {
  auto me = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(), [me](const std::thread& t) { return t.get_id() == me; });
}

void IoRunner::stop() {
  std::lock_guard lock(stop_mutex_);
  if (stopped_) return;
  ioc_->stop();
  if (on_own_thread()) return;  // the destructor, on another thread, finishes the job
  for (auto& t : threads_) t.join();
  threads_.clear();
  // Destroying the context destroys the suspended coroutines and closes their sockets.
  ioc_.reset();
  stopped_ = true;
}

}  // namespace orv::devgw
