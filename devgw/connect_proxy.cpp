// The CONNECT proxy: every tunnel goes to 127.0.0.1 on the requested port, whatever the host.

#include <array>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "devgw/connect_target.hpp"
#include "devgw/devgw.hpp"
#include "devgw/io_runner.hpp"
#include "devgw/listener.hpp"
#include "devgw/net_util.hpp"

namespace orv::devgw {
namespace {

// Cap on the request head. A client whose head passes 16 KiB without a blank line gets no reply,
// and its socket is dropped when serve_tunnel returns.
constexpr std::size_t kMaxHead = 16 * 1024;

// Records each requested authority in arrival order for targets(). The lock lets tunnel coroutines
// add entries while another thread reads them.
class TargetLog {
 public:
  void add(std::string target) {
    std::lock_guard lock(mutex_);
    targets_.push_back(std::move(target));
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
};

// Owns both sockets of one tunnel. The two pump coroutines share it through shared_ptr, so neither
// socket is destroyed while either direction still runs. upstream starts unopened on the client's
// executor.
struct Tunnel {
  explicit Tunnel(tcp::socket c) : client(std::move(c)), upstream(client.get_executor()) {}
  void close_both() {
    boost::system::error_code ec;
    client.close(ec);
    upstream.close(ec);
  }
  tcp::socket client;
  tcp::socket upstream;
};

// Copies one direction until EOF, then half-closes the other side so the peer sees the end too.
asio::awaitable<void> pump(std::shared_ptr<Tunnel> tunnel, tcp::socket& from, tcp::socket& to) {
  std::array<char, 16 * 1024> buf;
  for (;;) {
    // Bytes read together with an error or EOF are written out first, so the last chunk before the
    // end is not lost.
    auto [rec, n] = co_await from.async_read_some(asio::buffer(buf), nothrow);
    if (n > 0) {
      auto [wec, w] = co_await asio::async_write(to, asio::buffer(buf.data(), n), nothrow);
      if (wec) break;
    }
    // A clean EOF only half-closes the tunnel. The other direction keeps running until its own
    // EOF, so a request followed by a response can finish.
    if (rec == asio::error::eof) {
      boost::system::error_code ec;
      to.shutdown(tcp::socket::shutdown_send, ec);
      co_return;
    }
    if (rec) break;
  }
  tunnel->close_both();  // a reset on one side ends the tunnel both ways
}

asio::awaitable<void> refuse(tcp::socket& client, std::string_view status_line) {
  std::string reply = std::string("HTTP/1.1 ") + std::string(status_line) +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  co_await asio::async_write(client, asio::buffer(reply), nothrow);
  boost::system::error_code ec;
  client.shutdown(tcp::socket::shutdown_send, ec);
  client.close(ec);
}

asio::awaitable<void> serve_tunnel(tcp::socket client, std::shared_ptr<TargetLog> log) {
  std::string head;
  // The read may pull bytes from past the blank line into head; n counts up to and including
  // "\r\n\r\n".
  auto [rec, n] = co_await asio::async_read_until(client, asio::dynamic_buffer(head, kMaxHead), "\r\n\r\n", nothrow);
  if (rec) co_return;
  std::string early = head.substr(n);  // bytes the client sent after the head belong to the tunnel
  // Drops the four bytes of the blank line, which parse_connect_head expects to be absent.
  head.resize(n - 4);

  ConnectHeadError why{};
  auto target = parse_connect_head(head, why);
  if (!target) {
    // A request with another method gets 405; any other unreadable head gets 400.
    co_await refuse(client, why == ConnectHeadError::not_connect ? "405 Method Not Allowed" : "400 Bad Request");
    co_return;
  }
  log->add(target->authority);

  auto tunnel = std::make_shared<Tunnel>(std::move(client));
  // The host in the authority is ignored. Only its port is used, always on the IPv4 loopback.
  auto [cec] = co_await tunnel->upstream.async_connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), target->port), nothrow);
  if (cec) {
    co_await refuse(tunnel->client, "502 Bad Gateway");
    co_return;
  }
  set_cloexec(tunnel->upstream.native_handle());
  static constexpr std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
  auto [wec, w] = co_await asio::async_write(tunnel->client, asio::buffer(established), nothrow);
  if (wec) co_return;
  // The early bytes go upstream before the pumps start, so they stay ahead of all later traffic.
  if (!early.empty()) {
    auto [eec, e] = co_await asio::async_write(tunnel->upstream, asio::buffer(early), nothrow);
    if (eec) co_return;
  }
  auto ex = tunnel->client.get_executor();
  // Both directions run concurrently on the client's executor. serve_tunnel returns while the two
  // pumps keep the tunnel alive.
  asio::co_spawn(ex, pump(tunnel, tunnel->client, tunnel->upstream), asio::detached);
  asio::co_spawn(ex, pump(tunnel, tunnel->upstream, tunnel->client), asio::detached);
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<TargetLog> log) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(nothrow);
    // An aborted accept ends the loop. Other accept failures wait 50 ms and then retry instead of
    // spinning.
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      co_await pause(std::chrono::milliseconds(50));
      continue;
    }
    set_cloexec(socket.native_handle());
    auto ex = socket.get_executor();
    asio::co_spawn(ex, serve_tunnel(std::move(socket), log), asio::detached);
  }
}

class ProxyImpl final : public ConnectProxy {
 public:
  ~ProxyImpl() override { runner_.stop(); }
  std::uint16_t port() const override { return port_; }
  std::vector<std::string> targets() const override { return log_->all(); }
  void stop() override { runner_.stop(); }

  std::uint16_t port_ = 0;
  std::shared_ptr<TargetLog> log_ = std::make_shared<TargetLog>();
  IoRunner runner_{1};  // last member: its coroutines are gone before anything they point at
};

}  // namespace

Result<std::unique_ptr<ConnectProxy>, std::string> ConnectProxy::start() {
  auto proxy = std::make_unique<ProxyImpl>();
  // Port 0 lets the system pick a free port. The chosen port is read back from the acceptor and
  // reported by port().
  auto acceptor = listen_on(proxy->runner_.context(), "127.0.0.1", 0);
  if (!acceptor) return err(std::move(acceptor).error());
  boost::system::error_code ec;
  auto local = acceptor->local_endpoint(ec);
  if (ec) return err("local address: " + ec.message());
  proxy->port_ = local.port();
  // The accept loop is queued on the context before run is called on the runner.
  asio::co_spawn(proxy->runner_.context(), accept_loop(std::move(acceptor).value(), proxy->log_), asio::detached);
  proxy->runner_.run();
  return std::unique_ptr<ConnectProxy>(std::move(proxy));
}

}  // namespace orv::devgw
