#pragma once
// Command line of orvanta-devgw.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orv::devgw {

struct CliOptions {
  std::uint16_t port = 8000;  // the desktop's built-in gateway address; 0 picks a free port
  std::optional<std::string> config;
  bool no_auth = false;
  bool help = false;
};

inline constexpr const char* kUsage = "usage: orvanta-devgw [--port N] [--config FILE] [--no-auth]\n";

Result<CliOptions, std::string> parse_cli(const std::vector<std::string>& args);

}  // namespace orv::devgw
