/*
 * Builds the single --gateway-info line from an already resolved setting and endpoint, and prints
 * it for the process-wide values. The JSON carries the endpoint's fields on success or its error
 * code and message on failure, plus the setting's source.
 */
#include "gateway/gateway_info.hpp"

#include <cstdio>

#include "json/json.hpp"

namespace orv::gateway {

GatewayInfo gateway_info(const GatewaySettingResult& setting, const GatewayEndpointResult& endpoint) {
  // Only gateway.json can make the setting itself fail.
  const std::string source = setting ? setting->source : std::string("file");
  json::Value out = json::Value::object();
  out["source"] = source;
  if (endpoint) {
    out["http_base"] = endpoint->http_base;
    out["loopback"] = endpoint->loopback;
    out["ok"] = true;
    out["secure"] = endpoint->secure;
    out["ws_url"] = endpoint->ws_url;
  } else {
    out["code"] = endpoint.error().code;
    out["ok"] = false;
    out["reason"] = endpoint.error().message;
  }
  // The exit code follows only the endpoint, so a failed setting still yields 1 when, as in
  // gateway_info_main, the endpoint carries the setting's error forward.
  return GatewayInfo{json::write(out) + "\n", endpoint ? 0 : 1};
}

int gateway_info_main() {
  GatewayInfo info = gateway_info(gateway_setting(), gateway_endpoint());
  std::fwrite(info.line.data(), 1, info.line.size(), stdout);
  std::fflush(stdout);
  return info.exit_code;
}

}  // namespace orv::gateway
