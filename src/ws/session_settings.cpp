/*
 * Reads the live session's environment switches into typed values and builds the gw_startup reply
 * from them and the gateway setting and endpoint results. parse_plus_u64 is the shared number
 * parser: replay_gap_ms uses it on the raw value, card_retry_ms on the trimmed one.
 */
#include "ws/session_settings.hpp"

#include <limits>

#include "json/utf8.hpp"

namespace orv::ws {

std::optional<std::uint64_t> parse_plus_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Overflow is checked before the multiply-add. For "18446744073709551616", v is
    // 1844674407370955161 before the last digit, and d is 6. The limit (max - 6) / 10 is
    // 1844674407370955160, so the text is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::uint64_t replay_gap_ms(const platform::Env& env) {
  auto raw = env.get("GW_REPLAY_GAP_MS");
  if (!raw) return 3;
  return parse_plus_u64(*raw).value_or(3);
}

std::string gateway_url(const gateway::GatewaySettingResult& setting, const gateway::GatewayEndpointResult& endpoint) {
  if (endpoint) return endpoint.value().ws_url;
  if (setting) return setting.value().value;
  return "（gateway.json 无效）";
}

json::Record startup_settings(const platform::Env& env, const gateway::GatewaySettingResult& setting,
                              const gateway::GatewayEndpointResult& endpoint) {
  json::Record out = json::Record::object();
  out["url"] = gateway_url(setting, endpoint);
  // With no usable setting the source is reported as "file"; the url still comes from gateway_url.
  out["url_source"] = setting ? setting.value().source : std::string("file");
  auto mode = env.get("GW_MODE");
  out["mode"] = mode && json::is_valid_utf8(*mode) ? *mode : std::string("text");
  auto autoconnect = env.get("GW_AUTOCONNECT");
  // autoconnect is off unless the value is exactly "true" or "1". reconnect is on unless it is
  // exactly "false" or "0", so an unset or unknown value gives the two switches opposite defaults.
  out["autoconnect"] = autoconnect && (*autoconnect == "true" || *autoconnect == "1");
  auto reconnect = env.get("GW_RECONNECT");
  out["reconnect"] = !(reconnect && (*reconnect == "false" || *reconnect == "0"));
  auto retry = env.get("GW_CARD_RETRY_MS");
  std::optional<std::uint64_t> retry_ms;
  if (retry) retry_ms = parse_plus_u64(platform::trim_view(*retry));
  out["card_retry_ms"] = retry_ms ? json::Record(*retry_ms) : json::Record(nullptr);
  auto mutate = env.get("GW_UI_MUTATE");
  out["ui_mutate"] =
      mutate && !platform::trim_view(*mutate).empty() ? json::Record(*mutate) : json::Record(nullptr);
  return out;
}

}  // namespace orv::ws
