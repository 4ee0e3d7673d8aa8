// orvanta-e2e-host: the real backend for a page in a plain browser. Serves the built page on
// 127.0.0.1 and carries the bridge over a WebSocket to the real dispatcher, whose events reach
// every connected page. The gateway settings come from this process's environment (GW_URL, ...),
// exactly as for the desktop program.
//
//   orvanta-e2e-host [--port N] [--dist DIR]
//
// Prints "e2e-host listening on http://127.0.0.1:PORT" once it accepts connections; SIGTERM or
// SIGINT ends it.

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "e2e_host/host_core.hpp"
#include "e2e_host/host_server.hpp"
#include "gateway/tls_provider.hpp"
#include "platform/app_handle.hpp"
#include "ws/gw_state.hpp"

#ifndef ORV_E2E_DEFAULT_DIST
#define ORV_E2E_DEFAULT_DIST "ui/dist"
#endif

namespace {

constexpr const char* kUsage = "usage: orvanta-e2e-host [--port N] [--dist DIR]\n";

bool parse_port(const std::string& text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long value = std::stoul(text);
  if (value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orv;

  e2e::HostOptions options;
  options.dist = ORV_E2E_DEFAULT_DIST;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      if (!parse_port(argv[++i], options.port)) {
        std::cerr << "orvanta-e2e-host: bad port " << argv[i] << "\n" << kUsage;
        return 2;
      }
    } else if (arg == "--dist" && i + 1 < argc) {
      options.dist = argv[++i];
    } else {
      std::cerr << "orvanta-e2e-host: unknown argument " << arg << "\n" << kUsage;
      return 2;
    }
  }

  // Taken by sigwait below; blocked before any thread starts so that no worker receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  gateway::install_crypto_provider();

  boost::asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
  ws::GwState state;
  app::Dispatcher dispatcher(pool.get_executor(), state, app::command_table());
  auto core = std::make_shared<e2e::HostCore>(
      [&dispatcher](std::string_view command, platform::Payload payload, platform::Responder respond) {
        return dispatcher.dispatch(command, std::move(payload), std::move(respond));
      });
  platform::set_global_app_handle(std::make_shared<e2e::HostAppHandle>(core));

  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  auto server = e2e::HostServer::start(io, pool.get_executor(), options, core);
  if (!server) {
    std::cerr << "orvanta-e2e-host: " << server.error() << "\n";
    return 1;
  }
  std::thread io_thread([&io] { io.run(); });
  std::cout << "e2e-host listening on http://127.0.0.1:" << (*server)->port() << std::endl;

  int received = 0;
  while (sigwait(&stop_signals, &received) != 0) {
  }
  io.stop();
  io_thread.join();
  // Command tasks may still wait on the gateway, and the process-wide HTTP client keeps a thread
  // of its own: the host ends without waiting for either.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}
