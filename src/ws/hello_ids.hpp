#pragma once
// The identifiers every Hello of a session carries.

#include <cstdint>
#include <optional>
#include <string>

namespace orv::ws {

struct HelloIds {
  std::optional<std::int64_t> resume_opt_id;
  std::optional<std::string> interview_id;  // the session id
};

}  // namespace orv::ws
