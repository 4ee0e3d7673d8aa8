#pragma once
// gateway.json beside the executable: reading it and its strict format, one JSON object whose only
// key is "gw_url" with a string value.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orv::gateway {

struct GatewayFile {
  enum class State { Absent, Read, Unreadable };
  State state = State::Absent;
  std::string text;   // Read: the whole content, valid UTF-8
  std::string error;  // Unreadable: the system's or the reader's description
};

// Only "the file does not exist" counts as absent; any other failure, and content that is not
// UTF-8, is Unreadable.
GatewayFile read_gateway_file(const std::filesystem::path& path);

// The `gw_url` string of the file's text, after leading byte order marks are dropped. The error is
// the reader's description, naming the offending field or token and its line and column.
Result<std::string, std::string> parse_gateway_file(std::string_view text);

}  // namespace orv::gateway
