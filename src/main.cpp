// Process entry: one executable is the application, its own recognition worker and three tools.

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/modes.hpp"
#include "app/run_app.hpp"
#include "asr/replay_main.hpp"
#include "asr/worker_main.hpp"
#include "gateway/gateway_info.hpp"
#include "opus/opus_selftest.hpp"

int main(int argc, char** argv) {
  // A peer that closes a pipe or socket must give an error value, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string_view> args(argv, argv + argc);
  int code = 0;
  switch (orv::app::select_mode(args)) {
    case orv::app::Mode::AsrWorker: code = orv::asr::asr_worker_main(std::vector<std::string>(argv + 2, argv + argc)); break;
    case orv::app::Mode::AsrReplay: code = orv::asr::asr_replay_main(std::vector<std::string>(argv + 2, argv + argc)); break;
    case orv::app::Mode::GatewayInfo: code = orv::gateway::gateway_info_main(); break;
    case orv::app::Mode::OpusSelftest: code = orv::opus::opus_selftest_main(); break;
    case orv::app::Mode::App: orv::app::run_app(); break;
  }
  std::fflush(stdout);
  return code;
}
