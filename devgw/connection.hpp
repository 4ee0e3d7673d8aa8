#pragma once
// One client connection: read a request, journal it, answer it, and go on while the client keeps
// the connection alive. Works on a plain socket and on a TLS stream alike.

#include <memory>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "devgw/net_util.hpp"
#include "devgw/reply_writer.hpp"
#include "devgw/request_record.hpp"
#include "devgw/server_core.hpp"
#include "devgw/session_ws.hpp"

namespace orv::devgw {

// Uploads (resume files) are the largest bodies the desktop sends.
inline constexpr std::uint64_t kBodyLimit = 64ull * 1024 * 1024;

template <class Stream>
asio::awaitable<void> serve_requests(Stream& stream, std::shared_ptr<ServerCore> core) {
  namespace http = boost::beast::http;
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    auto [head_ec, head_n] = co_await http::async_read_header(stream, buffer, parser, nothrow);
    if (head_ec) co_return;  // the client left, or sent something that is not HTTP: nobody to answer
    // curl holds back larger upload bodies until told to go on (or a second has passed).
    if (boost::beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
      auto [go_ec, go_n] = co_await http::async_write(stream, go_on, nothrow);
      if (go_ec) co_return;
    }
    if (!parser.is_done()) {
      auto [body_ec, body_n] = co_await http::async_read(stream, buffer, parser, nothrow);
      if (body_ec) co_return;
    }
    const auto& message = parser.get();

    // The session WebSocket takes the connection over, before routing.
    if (boost::beast::websocket::is_upgrade(message) && message.target().starts_with(kSessionPath)) {
      const auto target = message.target();
      const auto path = target.substr(0, target.find('?'));
      if (path == kSessionPath) {
        core->record(to_request(message));
        co_await serve_session(stream, message, core->session_hub());
        co_return;
      }
    }

    Request request = to_request(message);
    core->record(request);
    Response reply = core->answer(request);
    if (!co_await write_reply(stream, reply, message.version(), message.keep_alive())) co_return;
  }
}

}  // namespace orv::devgw
