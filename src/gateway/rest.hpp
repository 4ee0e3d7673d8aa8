#pragma once
// The gateway's REST API: the base URL, and one JSON request with the login token, a whole-exchange
// time-out and the reply mapping. Each function exists twice: on an explicit GatewayContext, and on
// the process-wide one.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"
#include "gateway/gateway_context.hpp"
#include "gateway/gw_error.hpp"
#include "gateway/http_client.hpp"
#include "gateway/reply_mapping.hpp"
#include "json/json.hpp"

namespace orv::gateway {

// The REST base URL (no trailing slash), or the endpoint's configuration error, or "tls_config";
// every error with status 0. Sends nothing.
Result<std::string, GwError> rest_base_url(const GatewayContext& ctx);

// The failure of a reply whose body broke off after its headers: "bad_body", status 0.
GwError body_read_error(std::uint16_t status);

// `path` begins with "/" and is a fixed path or one built from validated ids. `ctx` must outlive
// the call.
boost::asio::awaitable<GwResult> gateway_request_json(const GatewayContext& ctx, HttpMethod method,
                                                      std::string path, std::optional<json::Value> body,
                                                      std::uint64_t timeout_s);
boost::asio::awaitable<GwResult> gateway_get_json(const GatewayContext& ctx, std::string path,
                                                  std::uint64_t timeout_s);
boost::asio::awaitable<GwResult> gateway_post_json(const GatewayContext& ctx, std::string path,
                                                   json::Value body, std::uint64_t timeout_s);
boost::asio::awaitable<GwResult> gateway_put_json(const GatewayContext& ctx, std::string path,
                                                  json::Value body, std::uint64_t timeout_s);

// On the process-wide context.
Result<std::string, GwError> rest_base_url();
boost::asio::awaitable<GwResult> gateway_request_json(HttpMethod method, std::string path,
                                                      std::optional<json::Value> body, std::uint64_t timeout_s);
boost::asio::awaitable<GwResult> gateway_get_json(std::string path, std::uint64_t timeout_s);
boost::asio::awaitable<GwResult> gateway_post_json(std::string path, json::Value body, std::uint64_t timeout_s);
boost::asio::awaitable<GwResult> gateway_put_json(std::string path, json::Value body, std::uint64_t timeout_s);

}  // namespace orv::gateway
