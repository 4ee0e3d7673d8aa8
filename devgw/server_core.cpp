/*
 * Routes, fallback and journal share one mutex. record wakes every journal waiter, and answer
 * picks its handler under the lock but calls it outside the lock.
 */
#include "devgw/server_core.hpp"

namespace orv::devgw {

void ServerCore::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  // The key is the exact method and path, compared case-sensitively, so "get" and "GET" are
  // different routes.
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

void ServerCore::set_fallback(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

void ServerCore::record(const Request& request) {
  {
    std::lock_guard lock(mutex_);
    journal_.push_back(request);
  }
  journal_grew_.notify_all();
}

Response ServerCore::answer(const Request& request) const {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = routes_.find({request.method, request.path});
    handler = it != routes_.end() ? it->second : fallback_;
  }
  if (!handler) return Response{.status = 404};
  // The handler runs unlocked: it may route, read the journal or take its time.
  try {
    return handler(request);
  } catch (...) {
    return Response{.status = 500};
  }
}

std::vector<Request> ServerCore::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

bool ServerCore::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked before any wait, so a count already reached returns true at once.
  return journal_grew_.wait_for(lock, timeout, [&] { return journal_.size() >= count; });
}

}  // namespace orv::devgw
