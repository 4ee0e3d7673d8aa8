/*
 * Serves the test host on loopback, with one detached coroutine per connection that reads HTTP
 * requests one after another on a single keep-alive socket. A WebSocket upgrade to /bridge passes
 * the socket to a BridgeSession. The session registers with the shared HostCore, hands each text
 * message to on_message, and drains a queue that send fills, one write at a time. Other requests
 * get a static file from the dist directory or the REST probe's JSON. Server::start binds and
 * starts the accept loop before it returns, and the caller then runs `io`.
 */
#include "e2e_host/host_server.hpp"

#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "e2e_host/static_files.hpp"
#include "gateway/rest.hpp"
#include "json/json.hpp"

namespace orv::e2e {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using asio::use_awaitable;
// Each awaited operation yields its error code as a tuple element instead of throwing, so every
// loop here checks `ec` and ends or skips quietly.
constexpr auto kTuple = asio::as_tuple(use_awaitable);

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// One page's bridge: a reader loop and a queue of outgoing items, written one at a time. The host's
// io_context runs on one thread, so everything here runs on it; `send` posts onto it.
class BridgeSession final : public PageLink, public std::enable_shared_from_this<BridgeSession> {
 public:
  BridgeSession(tcp::socket socket, std::shared_ptr<HostCore> core)
      : ws_(std::move(socket)), core_(std::move(core)) {}

  asio::awaitable<void> run(Request upgrade) {
    // `self` keeps the session alive across every co_await, because the core holds the link only
    // as a weak pointer.
    auto self = shared_from_this();
    // Clears the tcp_stream's own deadline so that only the websocket timeout option below limits
    // the connection.
    beast::get_lowest_layer(ws_).expires_never();
    // A page may sit idle for as long as a test looks at it; only the handshake is bounded.
    ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
    // A resume upload travels as base64 inside one invoke.
    ws_.read_message_max(64u * 1024u * 1024u);
    // Accepts using the upgrade request that serve already read; if the handshake fails, the
    // session ends without ever being added to the core.
    auto [accept_ec] = co_await ws_.async_accept(upgrade, kTuple);
    if (accept_ec) co_return;
    // Every outgoing frame is sent as a text frame, matching the JSON items that send receives.
    ws_.text(true);
    core_->add(self);
    core_->trace("page connected");
    beast::flat_buffer buffer;
    for (;;) {
      // Each read yields one whole message, whatever its frame count, and the buffer is emptied
      // afterwards so the next message starts clean.
      auto [ec, n] = co_await ws_.async_read(buffer, kTuple);
      (void)n;
      if (ec) break;
      core_->on_message(self, beast::buffers_to_string(buffer.data()));
      buffer.consume(buffer.size());
    }
    // Once `closed_` is set, sends posted later drop their items instead of queueing them on a
    // finished connection.
    closed_ = true;
    out_.clear();
    // The core is told by raw pointer since it holds weak pointers; the object lives on while
    // posted lambdas or a write handler still hold `self`.
    core_->remove(this);
    core_->trace("page disconnected");
  }

  void send(std::string item) override {
    // Posting makes send callable from any thread, because `out_` and `closed_` are touched only
    // on the io thread. A size of 1 means no write was running, so this item starts the chain. For
    // example, three quick sends give one write started and two waiting, each picked up by the
    // previous completion.
    asio::post(ws_.get_executor(), [self = shared_from_this(), item = std::move(item)]() mutable {
      if (self->closed_) return;
      self->out_.push_back(std::move(item));
      if (self->out_.size() == 1) self->write_next();
    });
  }

 private:
  void write_next() {
    // The buffer points into `out_.front()`. That element stays put because deque push_back leaves
    // existing elements in place, and it is popped only after the write completes.
    ws_.async_write(asio::buffer(out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        // After a failed write the queue is dropped, and every later send is discarded.
        self->closed_ = true;
        self->out_.clear();
        return;
      }
      self->out_.pop_front();
      if (!self->out_.empty()) self->write_next();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<HostCore> core_;
  std::deque<std::string> out_;
  bool closed_ = false;
};

// Echoes the request's HTTP version and keep-alive. no-store makes the browser fetch the built
// page anew each time, and prepare_payload sets the length from the body.
Response text_response(const Request& req, http::status status, std::string_view type, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

// Reads the whole file as bytes; nullopt only when it cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class Server final : public HostServer {
 public:
  Server(asio::io_context& io, asio::any_io_executor pool, HostOptions options, std::shared_ptr<HostCore> core)
      : acceptor_(io), pool_(std::move(pool)), options_(std::move(options)), core_(std::move(core)) {}

  // Open, reuse_address, bind and listen run in order, and each failure comes back as a message
  // naming its step. The accept loop is spawned only once listening succeeded.
  Result<void, std::string> listen() {
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), options_.port);
    if (acceptor_.open(endpoint.protocol(), ec); ec) return err("open: " + ec.message());
    if (acceptor_.set_option(tcp::acceptor::reuse_address(true), ec); ec) return err("set up: " + ec.message());
    if (acceptor_.bind(endpoint, ec); ec) return err("bind 127.0.0.1:" + std::to_string(options_.port) + ": " + ec.message());
    if (acceptor_.listen(asio::socket_base::max_listen_connections, ec); ec) return err("listen: " + ec.message());
    // With `options_.port` 0 the kernel picks a free port, and reading it back here is what port()
    // reports and main prints.
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(acceptor_.get_executor(), accept_loop(), asio::detached);
    return Ok{};
  }

  std::uint16_t port() const override { return port_; }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(kTuple);
      // operation_aborted means the acceptor was closed or cancelled and ends the loop; any other
      // accept error just moves on to the next connection.
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) continue;
      asio::co_spawn(acceptor_.get_executor(), serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
      Request req;
      // Each request on a kept-alive connection gets a fresh 60-second deadline for its read.
      stream.expires_after(std::chrono::seconds(60));
      auto [ec, n] = co_await http::async_read(stream, buffer, req, kTuple);
      (void)n;
      if (ec) co_return;
      if (websocket::is_upgrade(req)) {
        if (req.target() == "/bridge") {
          stream.expires_never();
          // The socket is released from the tcp_stream so the session owns it outright. The
          // connection's coroutine then waits for the session to end and stops too.
          auto session = std::make_shared<BridgeSession>(stream.release_socket(), core_);
          co_await session->run(std::move(req));
          co_return;
        }
        // Upgrades to any other target get a 404 and the connection is closed.
        Response res = text_response(req, http::status::not_found, "text/plain", "no such socket\n");
        res.keep_alive(false);
        co_await http::async_write(stream, res, kTuple);
        co_return;
      }
      Response res = co_await answer(req);
      auto [wec, wn] = co_await http::async_write(stream, res, kTuple);
      (void)wn;
      // keep_alive mirrors the request (set in text_response), so a client asking to close ends
      // this loop after one answer.
      if (wec || !res.keep_alive()) co_return;
    }
  }

  // POST to /e2e/rest is the probe; every other non-GET gets 405. A GET target that resolve_static
  // refuses, or a file that cannot be opened, gets 404.
  asio::awaitable<Response> answer(const Request& req) {
    if (req.method() == http::verb::post && req.target() == "/e2e/rest") co_return co_await rest_probe(req);
    if (req.method() != http::verb::get) {
      co_return text_response(req, http::status::method_not_allowed, "text/plain", "GET only\n");
    }
    auto file = resolve_static(options_.dist, req.target());
    std::optional<std::string> body = file ? read_file(*file) : std::nullopt;
    if (!body) co_return text_response(req, http::status::not_found, "text/plain", "not found\n");
    co_return text_response(req, http::status::ok, content_type_for(*file), std::move(*body));
  }

  asio::awaitable<Response> rest_probe(const Request& req) {
    const std::string path = req.body();
    // rfind at position 0 is a prefix test: "/v1/me" passes, "v1/me" or "/v2/x" gets 400.
    if (path.rfind("/v1/", 0) != 0) {
      co_return text_response(req, http::status::bad_request, "text/plain", "the body is a path beginning /v1/\n");
    }
    core_->trace("rest probe GET " + path);
    // The gateway call runs as its own coroutine on the pool executor, and this connection's
    // coroutine resumes with its result.
    gateway::GwResult result = co_await asio::co_spawn(pool_, gateway::gateway_get_json(path, 15), use_awaitable);
    json::Value out = json::Value::object();
    // The probe always answers 200; tests read success from "ok", and a failure's code, reason and
    // status from "error".
    out["ok"] = result.ok();
    if (result.ok()) {
      out["value"] = std::move(result).value();
    } else {
      const auto& e = result.error();
      out["error"] = json::Value{{"code", e.code}, {"reason", e.reason}, {"status", e.status}};
    }
    co_return text_response(req, http::status::ok, "application/json", json::write(out));
  }

  tcp::acceptor acceptor_;
  asio::any_io_executor pool_;
  HostOptions options_;
  std::shared_ptr<HostCore> core_;
  std::uint16_t port_ = 0;
};

}  // namespace

// The Server must outlive the io run, since its accept loop works on its own acceptor.
Result<std::unique_ptr<HostServer>, std::string> HostServer::start(asio::io_context& io, asio::any_io_executor pool,
                                                                  HostOptions options, std::shared_ptr<HostCore> core) {
  auto server = std::make_unique<Server>(io, std::move(pool), std::move(options), std::move(core));
  if (auto listened = server->listen(); !listened) return err(listened.error());
  return std::unique_ptr<HostServer>(std::move(server));
}

}  // namespace orv::e2e
