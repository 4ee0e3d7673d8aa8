#pragma once
// The failure of a gateway call as the page receives it: {"code","reason","status"}.

#include <cstdint>
#include <string>

#include "base/command_result.hpp"

namespace orv::gateway {

struct GwError {
  std::string code;    // snake_case
  std::string reason;  // a Chinese sentence for the user
  std::uint16_t status = 0;  // HTTP status, 0 when no reply came
};

// Serialised with sorted keys: code, reason, status.
std::string to_json(const GwError& e);
// The failure value of a command that failed with `e`.
inline CommandResult fail(const GwError& e) { return err(JsonText{to_json(e)}); }

}  // namespace orv::gateway
