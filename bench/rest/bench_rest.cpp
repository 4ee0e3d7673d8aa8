// REST round-trip time of gateway_get_json against the curl command line, on the same devgw route
// over loopback: the median of N calls each, and their ratio (goal: at most 1.0).
//
//   bench_rest [calls=1000]
//
// curl is measured twice: by its own time_total (the exchange alone, from -w) and by the wall time
// of the whole process. The first is the comparison that counts; the second includes starting curl.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "devgw/devgw.hpp"
#include "gateway/rest.hpp"

// Passed to posix_spawnp so curl runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The vector is taken by value and sorted. An even count averages the two middle values: {3, 1, 2,
// 4} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. The caller must pass a non-empty vector,
// which main's check that calls > 0 ensures.
double median_us(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double us_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// All calls run one after another in a single coroutine on a private io_context, and io.run()
// returns once the coroutine ends. A failed call clears all_ok but the loop goes on, so its time
// is still recorded.
std::vector<double> time_gateway_get_json(const orv::gateway::GatewayContext& ctx, int calls, bool& all_ok) {
  std::vector<double> times;
  boost::asio::io_context io;
  auto run = [&]() -> boost::asio::awaitable<void> {
    for (int i = 0; i < calls; ++i) {
      const auto t0 = Clock::now();
      orv::gateway::GwResult r = co_await orv::gateway::gateway_get_json(ctx, "/v1/bench", 15);
      times.push_back(us_since(t0));
      if (!r.ok()) all_ok = false;
    }
  };
  boost::asio::co_spawn(io, run(), boost::asio::detached);
  io.run();
  return times;
}

// Runs curl once; its time_total in microseconds, or a negative value on failure.
double run_curl(const std::string& url, double& wall_us) {
  int out[2];
  // The pipe carries curl's stdout, where -w writes time_total, while the body goes to /dev/null.
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stdout becomes the write end, and the read end is closed in the child.
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  // --noproxy "*" keeps proxy settings in the environment from routing the loopback request.
  std::vector<std::string> args{"curl", "-s", "-o", "/dev/null", "--noproxy", "*", "-w", "%{time_total}", url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "curl", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes its write end so that read() sees end of file once curl exits.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Wall time covers spawning, the exchange, reading the output and waiting, so it is always at
  // least time_total.
  wall_us = us_since(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  // time_total is in seconds, e.g. "0.000512" becomes 512 us.
  return std::strtod(text.c_str(), nullptr) * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument makes atoi return 0, which leads to the usage message.
  const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: bench_rest [calls]\n");
    return 2;
  }
  auto started = orv::devgw::Server::start();
  if (!started) {
    std::fprintf(stderr, "devgw: %s\n", started.error().c_str());
    return 1;
  }
  auto server = std::move(started).value();
  server->route("GET", "/v1/bench", [](const orv::devgw::Request&) {
    return orv::devgw::Response::json(200, R"({"ok":true,"items":[1,2,3]})");
  });

  orv::gateway::GatewayEndpoint endpoint;
  endpoint.http_base = server->base_url();
  endpoint.ws_url = "ws" + endpoint.http_base.substr(4) + "/v1/session";
  endpoint.loopback = true;
  orv::gateway::AuthSessionStore store;
  const orv::platform::MapEnv env;
  const orv::gateway::GatewayContext ctx = orv::gateway::make_gateway_context(
      endpoint, orv::gateway::TlsClientConfig::build(env), env, store, [] { return nullptr; });

  bool all_ok = true;
  // The gateway side runs to completion before any curl process starts, so the two sides never
  // compete for the server.
  const std::vector<double> ours = time_gateway_get_json(ctx, calls, all_ok);
  if (!all_ok) {
    std::fprintf(stderr, "gateway_get_json failed\n");
    return 1;
  }

  const std::string url = server->base_url() + "/v1/bench";
  std::vector<double> curl_total;
  std::vector<double> curl_wall;
  for (int i = 0; i < calls; ++i) {
    double wall = 0;
    const double total = run_curl(url, wall);
    // Any single curl failure aborts the whole comparison with status 1.
    if (total < 0) {
      std::fprintf(stderr, "curl failed (is the curl command installed?)\n");
      return 1;
    }
    curl_total.push_back(total);
    curl_wall.push_back(wall);
  }

  const double m_ours = median_us(ours);
  const double m_total = median_us(curl_total);
  const double m_wall = median_us(curl_wall);
  std::printf("calls per side                 %d\n", calls);
  std::printf("gateway_get_json median        %10.1f us\n", m_ours);
  std::printf("curl time_total median         %10.1f us\n", m_total);
  std::printf("curl process wall median       %10.1f us\n", m_wall);
  // A value below 1.0 means gateway_get_json's median is lower than curl's.
  std::printf("ratio to curl time_total       %10.3f  (goal <= 1.0)\n", m_ours / m_total);
  std::printf("ratio to curl process          %10.3f\n", m_ours / m_wall);
  return 0;
}
