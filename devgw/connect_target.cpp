/*
 * Splits a CONNECT request line into method, authority and version, and takes the port from the
 * authority. "CONNECT gw.test:8443 HTTP/1.1" gives authority "gw.test:8443" and port 8443.
 */
#include "devgw/connect_target.hpp"

#include <charconv>

namespace orv::devgw {

std::optional<ConnectTarget> parse_connect_head(std::string_view head, ConnectHeadError& why) {
  // Every failure is malformed, except a well-formed line with another method, which is
  // not_connect.
  why = ConnectHeadError::malformed;
  std::string_view line = head.substr(0, head.find("\r\n"));
  auto sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return std::nullopt;
  auto sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return std::nullopt;
  if (line.substr(0, sp1) != "CONNECT") {
    why = ConnectHeadError::not_connect;
    return std::nullopt;
  }
  std::string_view authority = line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (line.substr(sp2 + 1).substr(0, 5) != "HTTP/") return std::nullopt;

  // The last colon is used, so "[::1]:443" yields port 443. An authority that starts with ':' has
  // no host and fails.
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view port_text = authority.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The port must be decimal digits only, between 1 and 65535.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535) {
    return std::nullopt;
  }
  return ConnectTarget{std::string(authority), static_cast<std::uint16_t>(port)};
}

}  // namespace orv::devgw
