#pragma once
// The login commands: auth_login, auth_logout and auth_status. The login lives in memory only, in
// the context's AuthSessionStore; none of these raises auth-lost.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/command_result.hpp"
#include "gateway/gateway_context.hpp"
#include "gateway/gw_error.hpp"
#include "gateway/transport_error.hpp"

namespace orv::auth {

inline constexpr std::uint64_t kAuthTimeoutS = 15;

// A failed send of one of these requests (status 0); the texts name the base URL.
gateway::GwError auth_transport_error(const gateway::TransportError& error, std::string_view base_url);
// A non-2xx reply to one of these requests.
gateway::GwError auth_http_error(std::uint16_t status, std::string_view body);

// `ctx` must outlive the call.
boost::asio::awaitable<CommandResult> auth_login(const gateway::GatewayContext& ctx, std::string username,
                                                 std::string password);
boost::asio::awaitable<CommandResult> auth_logout(const gateway::GatewayContext& ctx);
boost::asio::awaitable<CommandResult> auth_status(const gateway::GatewayContext& ctx);

// On the process-wide context: the command bodies.
boost::asio::awaitable<CommandResult> auth_login(std::string username, std::string password);
boost::asio::awaitable<CommandResult> auth_logout();
boost::asio::awaitable<CommandResult> auth_status();

}  // namespace orv::auth
