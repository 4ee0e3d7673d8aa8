#pragma once
// The command-line mode --gateway-info: one compact JSON line with the resolved endpoint or the
// configuration error.

#include <string>

#include "gateway/gateway_settings.hpp"

namespace orv::gateway {

struct GatewayInfo {
  std::string line;  // ends with "\n"
  int exit_code = 0;
};

GatewayInfo gateway_info(const GatewaySettingResult& setting, const GatewayEndpointResult& endpoint);

// Prints the line of the process-wide values to standard output (flushed) and returns 0 or 1.
int gateway_info_main();

}  // namespace orv::gateway
