#pragma once
// One HTTP/1.1 exchange on a fresh loopback connection, parsed by Beast (tests only).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orv::devgw::test {

struct HttpReply {
  unsigned status = 0;  // 0: no reply (the error says why)
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string error;
};

HttpReply http_call(std::uint16_t port, const std::string& method, const std::string& target,
                    const std::string& body = {},
                    const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace orv::devgw::test
