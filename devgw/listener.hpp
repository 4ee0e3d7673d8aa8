#pragma once
// Opens a listening socket: the address must be an IP literal, port 0 picks a free one.

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "devgw/net_util.hpp"

namespace orv::devgw {

Result<tcp::acceptor, std::string> listen_on(asio::io_context& ioc, const std::string& address, std::uint16_t port);

}  // namespace orv::devgw
