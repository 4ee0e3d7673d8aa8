#pragma once
// The Beast stream types behind a WsConnection (private to the ws area's Beast files).

#include <memory>
#include <variant>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "ws/ws_connection.hpp"

namespace orv::ws {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

struct WsConnection::Impl {
  // The TLS context outlives the stream that uses it.
  std::shared_ptr<boost::asio::ssl::context> tls;
  std::variant<std::unique_ptr<PlainWs>, std::unique_ptr<TlsWs>> ws;
  beast::flat_buffer buffer;

  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit([&](auto& p) -> decltype(auto) { return f(*p); }, ws);
  }
};

}  // namespace orv::ws
