#pragma once
// The host of a URL as the WHATWG URL Standard parses it: a domain (special schemes), an IPv4 or
// IPv6 address, or an opaque host (other schemes).
//
// Domains are limited to ASCII: a host that would need IDNA processing (non-ASCII after
// percent-decoding, or a label starting with "xn--") is a parse failure here.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orv::gateway {

struct UrlHost {
  enum class Kind { Domain, Ipv4, Ipv6, Opaque };
  Kind kind = Kind::Domain;
  std::string text;  // Domain (lower-cased, may be empty for file URLs) or Opaque (encoded)
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};
};

// Parses a host; `special` is whether the URL's scheme is a special one. The error is a short
// English description of the failure.
Result<UrlHost, std::string> parse_host(std::string_view input, bool special);

// The host as URL serialisation writes it: IPv6 compressed and in brackets ("[::ffff:7f00:1]").
std::string serialize_host(const UrlHost& host);

// An IPv6 address in its conventional text form without brackets: compressed as RFC 5952 asks,
// with an IPv4-mapped address written in mixed notation ("::ffff:127.0.0.1").
std::string format_ipv6_address(const std::array<std::uint16_t, 8>& pieces);

std::string format_ipv4_address(std::uint32_t address);

}  // namespace orv::gateway
