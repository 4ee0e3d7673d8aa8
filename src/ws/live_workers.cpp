/*
 * Owns the capture and adapter threads of a text session and never drops them while they are
 * joinable. Every handoff, whether slot removal, move assignment or destruction, passes them to a
 * detached thread that sets the stop flag, queues Stop and joins them. If that thread cannot
 * start, the process aborts.
 */
#include "ws/live_workers.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace orv::ws {

namespace {

void stop_on_new_thread(LiveWorkers workers) {
  try {
    std::thread(live_workers_join, std::move(workers)).detach();
  } catch (const std::system_error& e) {
    // Without a stopper the threads would outlive their session: a broken invariant.
    std::fprintf(stderr, "fatal: 停止线程起不来：%s\n", e.what());
    std::abort();
  }
}

bool any_running(const LiveWorkers& w) {
  for (const auto& t : w.threads) {
    if (t.joinable()) return true;
  }
  return false;
}

}  // namespace

LiveWorkers& LiveWorkers::operator=(LiveWorkers&& o) noexcept {
  if (this != &o) {
    // Threads already held here must be handed off before they are overwritten, because replacing
    // a joinable std::thread ends the process.
    if (any_running(*this)) stop_on_new_thread(std::move(*this));
    threads = std::move(o.threads);
    stop = std::move(o.stop);
    queue = std::move(o.queue);
    snapshot = std::move(o.snapshot);
  }
  return *this;
}

LiveWorkers::~LiveWorkers() {
  if (!any_running(*this)) return;
  // Moving everything into rest leaves this object's vector empty. Once rest has been moved into
  // the new thread's arguments, the emptied objects destroyed along the way find nothing running,
  // so no destructor comes back into this path.
  LiveWorkers rest;
  rest.threads = std::move(threads);
  rest.stop = std::move(stop);
  rest.queue = std::move(queue);
  rest.snapshot = std::move(snapshot);
  stop_on_new_thread(std::move(rest));
}

void live_workers_stop(WorkersSlot& slot) {
  std::lock_guard lock(slot.mu);
  if (!slot.workers) return;
  LiveWorkers w = std::move(*slot.workers);
  slot.workers.reset();
  stop_on_new_thread(std::move(w));
}

void live_workers_join(LiveWorkers workers) {
  if (workers.stop) workers.stop->store(true);
  if (workers.queue) live::live_queue_push(*workers.queue, live::LiveEvent{live::LiveEvent::Stop{}});
  for (auto& t : workers.threads) {
    if (t.joinable()) t.join();
  }
  workers.threads.clear();
}

}  // namespace orv::ws
