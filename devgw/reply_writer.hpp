#pragma once
// Sends a scripted Response, playing its faults: delay before headers, stall after headers, a body
// cut short under a Content-Length for the whole body, closing without a reply, chunked pieces.

#include <algorithm>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "devgw/devgw.hpp"
#include "devgw/net_util.hpp"

namespace orv::devgw {

// Drops the connection under the TLS layer too: a scripted cut is a dead link, not a polite close.
template <class Stream>
void drop_connection(Stream& stream) {
  boost::system::error_code ec;
  auto& socket = boost::beast::get_lowest_layer(stream);
  socket.shutdown(tcp::socket::shutdown_send, ec);  // what was written still arrives, then EOF
  socket.close(ec);
}

// Returns true when the connection stays open for the next request.
template <class Stream>
asio::awaitable<bool> write_reply(Stream& stream, const Response& reply, unsigned version, bool keep_alive) {
  namespace http = boost::beast::http;
  if (reply.close_without_reply) {
    drop_connection(stream);
    co_return false;
  }
  co_await pause(reply.delay_before_headers);

  http::response<http::empty_body> head;
  head.version(version);
  head.result(reply.status);
  for (const auto& [name, value] : reply.headers) head.insert(name, value);
  const bool chunked = !reply.chunks.empty();
  if (chunked) {
    head.chunked(true);
  } else {
    head.content_length(reply.body.size());
  }
  head.keep_alive(keep_alive);

  http::response_serializer<http::empty_body> serializer{head};
  auto [head_ec, head_n] = co_await http::async_write_header(stream, serializer, nothrow);
  if (head_ec) co_return false;
  co_await pause(reply.stall_after_headers);

  const std::size_t budget = reply.cut_body_after.value_or(static_cast<std::size_t>(-1));
  std::size_t sent = 0;
  if (chunked) {
    for (const auto& [before, data] : reply.chunks) {
      co_await pause(before);
      std::string_view piece(data);
      piece = piece.substr(0, std::min(piece.size(), budget - sent));
      if (!piece.empty()) {
        auto [ec, n] = co_await asio::async_write(stream, http::make_chunk(asio::buffer(piece)), nothrow);
        if (ec) co_return false;
        sent += piece.size();
      }
      if (sent == budget) break;
    }
    if (sent < budget) {
      auto [ec, n] = co_await asio::async_write(stream, http::make_chunk_last(), nothrow);
      if (ec) co_return false;
    }
  } else {
    std::string_view body(reply.body);
    body = body.substr(0, std::min(body.size(), budget));
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(body), nothrow);
    if (ec) co_return false;
  }

  if (reply.cut_body_after || !keep_alive || head.need_eof()) {
    drop_connection(stream);
    co_return false;
  }
  co_return true;
}

}  // namespace orv::devgw
