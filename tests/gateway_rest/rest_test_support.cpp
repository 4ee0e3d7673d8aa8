#include "gateway_rest/rest_test_support.hpp"

#include <boost/asio/ip/tcp.hpp>

namespace orv::test {

std::uint16_t refused_port() {
  // Bind an ephemeral port, note it, close it: nothing listens there afterwards.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t port = acceptor.local_endpoint().port();
  acceptor.close();
  return port;
}

}  // namespace orv::test
