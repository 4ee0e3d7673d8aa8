#pragma once
// The gateway's address: GW_URL, else gateway.json beside the executable, else the built-in
// default; resolved once per process and validated once into the endpoint every network user takes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "gateway/url.hpp"
#include "platform/env.hpp"

namespace orv::gateway {

inline constexpr std::string_view kDefaultGatewayUrl = "ws://127.0.0.1:8000/v1/session";

// The raw address as configured.
struct GatewaySetting {
  std::string value;   // exactly as read: GW_URL untrimmed, the file's string, or the default
  std::string source;  // "env", "file" or "default"
};

struct GatewayConfigError {
  std::string message;  // a Chinese sentence for the user
  std::string code;     // "bad_gateway_url" or "insecure_gateway"
};

struct GatewayEndpoint {
  std::string ws_url;     // ws or wss, host[:port], prefix, "/v1/session"
  std::string http_base;  // http or https, host[:port], prefix
  bool loopback = false;
  bool secure = false;
};

using GatewaySettingResult = Result<GatewaySetting, GatewayConfigError>;
using GatewayEndpointResult = Result<GatewayEndpoint, GatewayConfigError>;

// Validates one address text.
GatewayEndpointResult parse_gateway_url(std::string_view text);

// Whether the URL's host is the local machine: 127.0.0.0/8, ::1, IPv4-mapped 127.x.y.z, or the
// domain "localhost" in any letter case with any trailing dots.
bool is_loopback_host(const Url& url);

// The setting from `env` and gateway.json in `exe_dir` (nullopt: the executable's directory is
// unknown, so there is no file).
GatewaySettingResult resolve_gateway_setting(const platform::Env& env,
                                             const std::optional<std::filesystem::path>& exe_dir);

// The endpoint of a resolved setting, or the setting's own error.
GatewayEndpointResult resolve_gateway_endpoint(const GatewaySettingResult& setting);

// The directory of the running executable, from /proc/self/exe.
std::optional<std::filesystem::path> executable_dir();

// Process-wide values: computed on first use (concurrent first users wait), then kept for the life
// of the process, failures included.
const GatewaySettingResult& gateway_setting();
const GatewayEndpointResult& gateway_endpoint();

}  // namespace orv::gateway
