#pragma once
// Reads the head of a CONNECT request: "CONNECT host:port HTTP/1.1".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::devgw {

struct ConnectTarget {
  std::string authority;  // "gw.test:8443", as the client wrote it
  std::uint16_t port = 0;
};

enum class ConnectHeadError { not_connect, malformed };

// `head` is the request up to (not including) the blank line.
std::optional<ConnectTarget> parse_connect_head(std::string_view head, ConnectHeadError& why);

}  // namespace orv::devgw
