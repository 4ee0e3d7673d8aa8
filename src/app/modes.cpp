/*
 * Picks the process mode from the second argument, matching exactly against four flags. A missing
 * or unknown argument gives App; for example, "--ASR-worker" gives App.
 */
#include "app/modes.hpp"

#include <array>
#include <utility>

namespace orv::app {

Mode select_mode(std::span<const std::string_view> args) {
  if (args.size() < 2) return Mode::App;
  static constexpr std::array<std::pair<std::string_view, Mode>, 4> kModes = {{
      {"--asr-worker", Mode::AsrWorker},
      {"--asr-replay", Mode::AsrReplay},
      {"--gateway-info", Mode::GatewayInfo},
      {"--opus-selftest", Mode::OpusSelftest},
  }};
  for (const auto& [name, mode] : kModes) {
    if (args[1] == name) return mode;
  }
  return Mode::App;
}

}  // namespace orv::app
