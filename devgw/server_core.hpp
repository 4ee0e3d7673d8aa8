#pragma once
// What a server knows apart from its sockets: routes, the fallback and the journal. Shared by the
// connection coroutines and the public Server object, so every member is thread-safe.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devgw/devgw.hpp"
#include "devgw/session_hub.hpp"

namespace orv::devgw {

class ServerCore {
 public:
  void route(std::string method, std::string path, Handler handler);
  void set_fallback(Handler handler);

  void record(const Request& request);
  // The scripted reply for a request: its route, else the fallback, else a bare 404.
  Response answer(const Request& request) const;

  std::vector<Request> journal() const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  const std::shared_ptr<SessionHub>& session_hub() const { return session_hub_; }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable journal_grew_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  Handler fallback_;
  std::vector<Request> journal_;
  const std::shared_ptr<SessionHub> session_hub_ = std::make_shared<SessionHub>();
};

}  // namespace orv::devgw
