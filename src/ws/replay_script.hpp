#pragma once
// Replay scripts: one JSON object per line, each a sleep, a downlink message, a gate or a link
// status. A session evidence log's "down" records are valid down lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace orv::ws {

struct ReplayLine {
  enum class Kind { sleep, down, gate, status, none };
  Kind kind = Kind::none;
  std::uint32_t epoch = 0;
  std::uint64_t ms = 0;      // sleep
  json::Value msg;           // down
  std::string name;          // gate
  std::string state = "open";  // status: "open", "reconnecting" or "closed"
  std::string detail;        // status
};

// The lines that count, in order: object lines (kind none for an unknown or missing `t`, which
// still carries its epoch). Lines that are not JSON objects and down lines without `msg` are left
// out.
std::vector<ReplayLine> parse_replay_script(std::string_view text);

// Whether a gate name is one plain file-name component (no separators, not "." or "..", not empty).
bool plain_gate_name(std::string_view name);

}  // namespace orv::ws
