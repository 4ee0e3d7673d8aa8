#include "devgw/listener.hpp"

namespace orv::devgw {

Result<tcp::acceptor, std::string> listen_on(asio::io_context& ioc, const std::string& address, std::uint16_t port) {
  boost::system::error_code ec;
  // Host names fail here; only numeric addresses parse.
  auto ip = asio::ip::make_address(address, ec);
  if (ec) return err("not an IP address: " + address);
  const tcp::endpoint endpoint(ip, port);
  const std::string where = address + ":" + std::to_string(port);

  tcp::acceptor acceptor(ioc);
  if (acceptor.open(endpoint.protocol(), ec); ec) return err("open " + where + ": " + ec.message());
  set_cloexec(acceptor.native_handle());
  // A restarted gateway must get its fixed port back while old connections sit in TIME_WAIT.
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) return err("set up " + where + ": " + ec.message());
  if (acceptor.bind(endpoint, ec); ec) return err("bind " + where + ": " + ec.message());
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) return err("listen " + where + ": " + ec.message());
  return acceptor;
}

}  // namespace orv::devgw
