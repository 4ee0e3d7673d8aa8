#pragma once
// A parsed URL as the fields of the browser's URL object, for comparing with Node.

#include <string_view>

#include "gateway/url.hpp"
#include "json/json.hpp"

namespace orv::test {

// null for a parse failure, else {href, protocol, username, password, hostname, port, pathname,
// search, hash} with the browser's conventions (empty search/hash for a bare "?"/"#").
inline json::Value url_fields(std::string_view input) {
  auto url = gateway::parse_url(input);
  if (!url) return nullptr;
  auto with_mark = [](char mark, const std::optional<std::string>& part) {
    return (part && !part->empty()) ? std::string(1, mark) + *part : std::string();
  };
  return json::Value{
      {"href", url->href()},
      {"protocol", url->scheme + ":"},
      {"username", url->username},
      {"password", url->password},
      {"hostname", url->hostname()},
      {"port", url->port ? std::to_string(*url->port) : std::string()},
      {"pathname", url->pathname()},
      {"search", with_mark('?', url->query)},
      {"hash", with_mark('#', url->fragment)},
  };
}

}  // namespace orv::test
