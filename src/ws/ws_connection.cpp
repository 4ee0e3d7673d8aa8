/*
 * Wraps one Beast WebSocket stream, plain or TLS, and gives it one interface: read frames as
 * ReadItems, write one message, close politely, or abort. Each method checks which variant
 * alternative `impl_->ws` holds and runs the same steps on that stream. Reads share the single
 * flat buffer in Impl, and awaited errors come back as values rather than exceptions.
 */
#include "ws/ws_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/error.hpp>

#include "ws/ws_stream.hpp"

namespace orv::ws {

namespace {

namespace asio = boost::asio;
// Awaited operations yield a tuple that starts with the error code, so failures are branched on
// instead of thrown.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// A stream truncated without a TLS close notify counts as a plain end, the same as EOF, not as an
// error.
bool is_end_of_stream(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == beast::http::error::end_of_stream ||
         ec == asio::ssl::error::stream_truncated;
}

}  // namespace

WsConnection::WsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsConnection::~WsConnection() = default;

asio::any_io_executor WsConnection::executor() const {
  return std::visit([](auto& p) -> asio::any_io_executor { return p->get_executor(); }, impl_->ws);
}

asio::awaitable<ReadItem> WsConnection::read() {
  ReadItem item;
  auto& buffer = impl_->buffer;
  // Cleared before and after each read, so one frame's bytes never reach the next read.
  buffer.clear();
  boost::system::error_code ec;
  bool text = false;
  std::optional<websocket::close_reason> reason;
  if (auto* plain = std::get_if<std::unique_ptr<PlainWs>>(&impl_->ws)) {
    auto [e, n] = co_await (*plain)->async_read(buffer, nothrow);
    ec = e;
    text = (*plain)->got_text();
    // The peer's close reason is read only when the read ended with `closed`, which means a close
    // frame arrived.
    if (ec == websocket::error::closed) reason = (*plain)->reason();
  } else {
    auto& tls = std::get<std::unique_ptr<TlsWs>>(impl_->ws);
    auto [e, n] = co_await tls->async_read(buffer, nothrow);
    ec = e;
    text = tls->got_text();
    if (ec == websocket::error::closed) reason = tls->reason();
  }
  // Outcomes are checked in order: a frame; a received close frame; the end of the stream (EOF,
  // HTTP end of stream, truncation); anything else is an error with the error code's message.
  if (!ec) {
    item.kind = text ? ReadItem::Kind::text : ReadItem::Kind::binary;
    item.data = beast::buffers_to_string(buffer.data());
  } else if (reason) {
    item.kind = ReadItem::Kind::close;
    // A close frame with no code leaves `close_code` empty rather than storing zero.
    if (reason->code != websocket::close_code::none) item.close_code = static_cast<std::uint16_t>(reason->code);
    item.close_reason = std::string(reason->reason.data(), reason->reason.size());
  } else if (is_end_of_stream(ec)) {
    item.kind = ReadItem::Kind::end;
  } else {
    item.kind = ReadItem::Kind::error;
    item.error = ec.message();
  }
  buffer.clear();
  co_return item;
}

asio::awaitable<boost::system::error_code> WsConnection::write(const WsMessage& message) {
  // The frame type is set on the stream before each write, so text and binary messages can follow
  // each other on one connection.
  const bool binary = std::holds_alternative<WsBinary>(message);
  const asio::const_buffer data =
      binary ? asio::buffer(std::get<WsBinary>(message).bytes) : asio::buffer(std::get<WsText>(message).text);
  boost::system::error_code ec;
  if (auto* plain = std::get_if<std::unique_ptr<PlainWs>>(&impl_->ws)) {
    (*plain)->binary(binary);
    auto [e, n] = co_await (*plain)->async_write(data, nothrow);
    ec = e;
  } else {
    auto& tls = std::get<std::unique_ptr<TlsWs>>(impl_->ws);
    tls->binary(binary);
    auto [e, n] = co_await tls->async_write(data, nothrow);
    ec = e;
  }
  co_return ec;
}

asio::awaitable<void> WsConnection::close() {
  if (auto* plain = std::get_if<std::unique_ptr<PlainWs>>(&impl_->ws)) {
    // No close frame is sent once the stream is no longer open, and a failed close is swallowed
    // through `nothrow`.
    if ((*plain)->is_open()) co_await (*plain)->async_close(websocket::close_code::normal, nothrow);
  } else {
    auto& tls = std::get<std::unique_ptr<TlsWs>>(impl_->ws);
    if (tls->is_open()) co_await tls->async_close(websocket::close_code::normal, nothrow);
  }
}

// Works on the TCP socket below the WebSocket and TLS layers. Shutdown and close errors are
// ignored, and any awaited read or write then completes with an error.
void WsConnection::abort() {
  impl_->visit([](auto& ws) {
    boost::system::error_code ignored;
    auto& sock = beast::get_lowest_layer(ws).socket();
    sock.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
  });
}

}  // namespace orv::ws
