/*
 * Performs one HTTP request with Boost.Beast on a new loopback connection and returns the status,
 * lower-cased headers and body, or an error text naming the step that failed. Connect, write and
 * read are chained as nested callbacks on a local io_context, and ioc.run() returns once the chain
 * ends. A single 10 second stream deadline is set before connecting. Because of that deadline, a
 * silent server ends the call with an error instead of a hang.
 */
#include "devgw/http_call.hpp"

#include <cctype>
#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace orv::devgw::test {

HttpReply http_call(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  using boost::asio::ip::tcp;
  HttpReply reply;
  boost::asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  // 11 is Beast's encoding of HTTP/1.1.
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1");
  // Caller headers are set after Host, so a caller-given Host replaces the default one.
  for (const auto& [name, value] : headers) req.set(name, value);
  if (!body.empty()) {
    req.set(http::field::content_type, "application/json");
    req.body() = body;
  }
  // Fills in the body length header from the body before the write, so the server knows where the
  // request ends.
  req.prepare_payload();
  beast::flat_buffer buffer;
  http::response<http::string_body> res;

  // Async steps so that the stream's deadline bounds each of them.
  stream.expires_after(std::chrono::seconds(10));
  stream.async_connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port), [&](beast::error_code ec) {
    if (ec) {
      reply.error = "connect: " + ec.message();
      return;
    }
    http::async_write(stream, req, [&](beast::error_code wec, std::size_t) {
      if (wec) {
        reply.error = "write: " + wec.message();
        return;
      }
      http::async_read(stream, buffer, res, [&](beast::error_code rec, std::size_t) {
        if (rec) reply.error = "read: " + rec.message();
      });
    });
  });
  ioc.run();
  // On any error the reply keeps status 0, no headers and an empty body.
  if (!reply.error.empty()) return reply;
  reply.status = res.result_int();
  for (const auto& field : res) {
    std::string name(field.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Repeated header names collapse to one map entry, and the later value wins.
    reply.headers[name] = std::string(field.value());
  }
  reply.body = res.body();
  return reply;
}

}  // namespace orv::devgw::test
