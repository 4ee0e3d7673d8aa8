#pragma once
// The server side TLS context: the given identity, TLS 1.2 and 1.3 only.

#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "base/result.hpp"
#include "devgw/devgw.hpp"

namespace orv::devgw {

Result<std::shared_ptr<boost::asio::ssl::context>, std::string> make_server_tls(const TlsIdentity& identity);

}  // namespace orv::devgw
