#pragma once
// Shared pieces of the REST and login tests: running a coroutine to its end, an application handle
// that records events, and a gateway context over a devgw server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "devgw/devgw.hpp"
#include "gateway/gateway_context.hpp"
#include "platform/app_handle.hpp"
#include "platform/env.hpp"

namespace orv::test {

// Runs the tasks at the same time on an io_context of their own and returns their results in
// order; a task that hangs past the deadline ends the test program.
template <class T>
std::vector<T> run_tasks(std::vector<boost::asio::awaitable<T>> tasks,
                         std::chrono::seconds deadline = std::chrono::seconds(60)) {
  // use_future needs a default-constructible result.
  auto wrap = [](boost::asio::awaitable<T> t) -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(t);
  };
  boost::asio::io_context io;
  std::vector<std::future<std::optional<T>>> done;
  for (auto& t : tasks) done.push_back(boost::asio::co_spawn(io, wrap(std::move(t)), boost::asio::use_future));
  std::thread runner([&io] { io.run(); });
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (auto& d : done) {
    if (d.wait_until(until) != std::future_status::ready) {
      std::fprintf(stderr, "a task did not finish within its deadline\n");
      std::abort();
    }
  }
  runner.join();
  std::vector<T> out;
  for (auto& d : done) out.push_back(std::move(*d.get()));
  return out;
}

template <class T>
T run_task(boost::asio::awaitable<T> task, std::chrono::seconds deadline = std::chrono::seconds(60)) {
  std::vector<boost::asio::awaitable<T>> one;
  one.push_back(std::move(task));
  return std::move(run_tasks(std::move(one), deadline).front());
}

struct Event {
  std::string name;
  std::string payload;
};

class RecordingApp final : public platform::AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{std::string(event), std::move(payload_json)});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

inline gateway::GatewayEndpoint endpoint_at(std::string http_base, bool loopback = true) {
  gateway::GatewayEndpoint e;
  e.secure = http_base.starts_with("https://");
  e.ws_url = (e.secure ? "wss" : "ws") + http_base.substr(http_base.find(':')) + "/v1/session";
  e.http_base = std::move(http_base);
  e.loopback = loopback;
  return e;
}

// A TLS configuration without extra roots.
inline gateway::TlsConfigResult system_roots_only() { return gateway::TlsClientConfig::build(platform::MapEnv{}); }

// A TLS configuration whose extra root is `ca_pem` (written to `path`).
inline gateway::TlsConfigResult trusting(const std::string& ca_pem, const std::string& path) {
  std::ofstream(path) << ca_pem;
  platform::MapEnv env;
  env.set("GW_TLS_CA_FILE", path);
  return gateway::TlsClientConfig::build(env);
}

// A login store, a recording handle and a context with a client of its own.
struct TestGateway {
  explicit TestGateway(gateway::GatewayEndpointResult endpoint,
                       gateway::TlsConfigResult tls = system_roots_only(),
                       const platform::Env& env = platform::MapEnv{}) {
    ctx.emplace(gateway::make_gateway_context(std::move(endpoint), std::move(tls), env, store,
                                              [app = app] { return std::shared_ptr<platform::AppHandle>(app); }));
  }
  const gateway::GatewayContext& context() const { return *ctx; }

  gateway::AuthSessionStore store;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
  std::optional<gateway::GatewayContext> ctx;
};

inline std::unique_ptr<devgw::Server> start_devgw(devgw::ServerOptions options = {}) {
  auto started = devgw::Server::start(std::move(options));
  if (!started) {
    ADD_FAILURE() << started.error();
    return nullptr;
  }
  return std::move(started).value();
}

// A loopback port with nothing listening on it.
std::uint16_t refused_port();

}  // namespace orv::test
