#pragma once
// The environment switches of the live session, read afresh wherever they are used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/gateway_settings.hpp"
#include "json/json.hpp"
#include "platform/env.hpp"

namespace orv::ws {

// Decimal digits with one optional leading "+", as an unsigned 64-bit value; nothing for any other
// character, a sign alone, an empty text or an overflow. Not trimmed.
std::optional<std::uint64_t> parse_plus_u64(std::string_view text);

// GW_REPLAY_GAP_MS exactly as set; 3 when unset or not such a number.
std::uint64_t replay_gap_ms(const platform::Env& env);

// The gateway session address as the user sees it: the endpoint's ws_url, else the raw setting,
// else "（gateway.json 无效）".
std::string gateway_url(const gateway::GatewaySettingResult& setting, const gateway::GatewayEndpointResult& endpoint);

// The reply of gw_startup, keys in declared order.
json::Record startup_settings(const platform::Env& env, const gateway::GatewaySettingResult& setting,
                              const gateway::GatewayEndpointResult& endpoint);

}  // namespace orv::ws
