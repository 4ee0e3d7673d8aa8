// orvanta-devgw: the development gateway on loopback, with demo accounts.

#include <signal.h>

#include <cstdio>
#include <iostream>

#include "cli/cli_options.hpp"
#include "cli/demo_accounts.hpp"
#include "cli/demo_auth.hpp"
#include "cli/demo_cards.hpp"
#include "cli/demo_session.hpp"
#include "devgw/devgw.hpp"

int main(int argc, char** argv) {
  using namespace orv::devgw;

  // Ctrl-C and SIGTERM are taken by sigwait below; blocked before any thread starts so that no
  // server thread receives them. A client that hangs up must not kill us either.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto options = parse_cli(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << "orvanta-devgw: " << options.error() << "\n" << kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << kUsage;
    return 0;
  }

  auto accounts = options->config ? load_accounts(*options->config) : builtin_accounts();
  if (!accounts) {
    std::cerr << "orvanta-devgw: " << accounts.error() << "\n";
    return 2;
  }

  DemoAuth auth(std::move(accounts).value(), !options->no_auth);
  auto server = Server::start(ServerOptions{.tls = std::nullopt, .bind = "127.0.0.1", .port = options->port});
  if (!server) {
    std::cerr << "orvanta-devgw: " << server.error() << "\n";
    return 1;
  }
  auth.install(**server);
  install_demo_cards(**server, auth);
  // The session WebSocket plays a short interview once the desktop streams audio.
  DemoInterview interview(**server, auth);
  interview.start();
  std::cout << "devgw listening on " << (*server)->base_url() << std::endl;

  int received = 0;
  while (sigwait(&stop_signals, &received) != 0) {
  }
  interview.stop();
  (*server)->stop();
  return 0;
}
