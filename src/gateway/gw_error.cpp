/*
 * Serialises a GwError to the JSON text a failed command returns.
 */
#include "gateway/gw_error.hpp"

#include "json/json.hpp"

namespace orv::gateway {

std::string to_json(const GwError& e) {
  return json::write(json::Value{{"code", e.code}, {"reason", e.reason}, {"status", e.status}});
}

}  // namespace orv::gateway
