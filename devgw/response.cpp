/*
 * Builds a reply with the given status and body and an application/json content-type.
 */
#include "devgw/devgw.hpp"

namespace orv::devgw {

Response Response::json(unsigned status, std::string body) {
  Response r;
  r.status = status;
  r.headers.emplace_back("content-type", "application/json");
  r.body = std::move(body);
  return r;
}

}  // namespace orv::devgw
