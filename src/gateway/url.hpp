#pragma once
// A small WHATWG URL parser without a base URL. The special schemes http, https, ws, wss and ftp
// are parsed in full; file URLs and other schemes are parsed as far as their scheme, credentials,
// host, path, query and fragment. Input is UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gateway/url_host.hpp"

namespace orv::gateway {

struct Url {
  std::string scheme;  // lower-case, without ':'
  std::string username;
  std::string password;
  std::optional<UrlHost> host;
  std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
  std::vector<std::string> path;      // segments, unless the path is opaque
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;     // without '?'; "" for a bare "?"
  std::optional<std::string> fragment;  // without '#'; "" for a bare "#"

  bool special() const;
  // The host as serialised ("" without a host), IPv6 in brackets.
  std::string hostname() const;
  std::string pathname() const;
  std::string href() const;
};

bool is_special_scheme(std::string_view scheme);

// Parses `input` as an absolute URL. The error is a short English description of the failure.
Result<Url, std::string> parse_url(std::string_view input);

}  // namespace orv::gateway
