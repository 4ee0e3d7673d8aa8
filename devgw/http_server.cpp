// The Server: an accept loop on its own io_context threads; each connection a coroutine.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "devgw/connection.hpp"
#include "devgw/devgw.hpp"
#include "devgw/io_runner.hpp"
#include "devgw/listener.hpp"
#include "devgw/server_core.hpp"
#include "devgw/server_tls.hpp"

namespace orv::devgw {
namespace {

namespace ssl = asio::ssl;
using TlsContext = std::shared_ptr<ssl::context>;

// Plain HTTP: the accepted socket is itself the stream that serve_requests reads and writes, and
// the coroutine owns it, so the socket closes when serving ends.
asio::awaitable<void> serve_plain(tcp::socket socket, std::shared_ptr<ServerCore> core) {
  co_await serve_requests(socket, std::move(core));
}

// The TLS variant wraps the socket in an SSL stream on the shared context and completes the server
// handshake before any HTTP is read. A failed handshake ends the coroutine before serve_requests
// ever sees the connection.
asio::awaitable<void> serve_tls(tcp::socket socket, std::shared_ptr<ServerCore> core, TlsContext tls) {
  ssl::stream<tcp::socket> stream(std::move(socket), *tls);
  auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, nothrow);
  if (ec) co_return;  // the client refused our certificate or spoke no TLS
  co_await serve_requests(stream, std::move(core));
}

// Runs until the acceptor is cancelled or its io_context goes away. Each accepted socket becomes
// its own detached coroutine on the socket's executor, so a connection sitting in a scripted delay
// never holds up the next accept. Every child gets its own copy of the shared core and TLS context
// pointers.
asio::awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<ServerCore> core, TlsContext tls) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(nothrow);
    // operation_aborted means the acceptor was cancelled or closed, and that alone ends the loop;
    // every other error is retried after a pause.
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // Out of descriptors and the like: back off instead of spinning, then keep serving.
      co_await pause(std::chrono::milliseconds(50));
      continue;
    }
    // Disabling Nagle lets small scripted writes, such as a header block or a single chunk, leave
    // at once instead of waiting to be coalesced. A failure to set the option is ignored.
    set_cloexec(socket.native_handle());
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto ex = socket.get_executor();
    if (tls) {
      asio::co_spawn(ex, serve_tls(std::move(socket), core, tls), asio::detached);
    } else {
      asio::co_spawn(ex, serve_plain(std::move(socket), core), asio::detached);
    }
  }
}

// Forwards routing and the journal to ServerCore and the session calls to its SessionHub; the only
// state of its own is the address, the port and the io threads.
class ServerImpl final : public Server {
 public:
  ServerImpl(std::string host, bool secure, TlsContext tls)
      : host_(std::move(host)), secure_(secure), tls_(std::move(tls)) {}
  // Stopping the runner first destroys the suspended connection coroutines and their sockets while
  // the core they point at still exists.
  ~ServerImpl() override { runner_.stop(); }

  std::uint16_t port() const override { return port_; }
  std::string base_url() const override {
    const bool v6 = host_.find(':') != std::string::npos;
    return std::string(secure_ ? "https" : "http") + "://" + (v6 ? "[" + host_ + "]" : host_) + ":" +
           std::to_string(port_);
  }
  void route(std::string method, std::string path, Handler handler) override {
    core_->route(std::move(method), std::move(path), std::move(handler));
  }
  void set_fallback(Handler handler) override { core_->set_fallback(std::move(handler)); }
  std::vector<Request> journal() const override { return core_->journal(); }
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const override {
    return core_->wait_for_requests(count, timeout);
  }
  void stop() override { runner_.stop(); }

  void set_session_planner(SessionPlanner planner) override { core_->session_hub()->set_planner(std::move(planner)); }
  SessionJournal session_journal() const override { return core_->session_hub()->journal(); }
  bool wait_session(const std::function<bool(const SessionJournal&)>& ready,
                    std::chrono::milliseconds timeout) const override {
    return core_->session_hub()->wait(ready, timeout);
  }
  std::vector<float> session_pcm() const override { return core_->session_hub()->pcm(); }
  // act queues the frame for the newest open connection, so true means it was handed over, not
  // that it reached the client.
  bool session_send(std::string text) override { return core_->session_hub()->act(OutText{std::move(text)}); }
  bool session_close(std::uint16_t code, std::string reason) override {
    return core_->session_hub()->act(OutClose{code, std::move(reason)});
  }
  bool session_drop() override { return core_->session_hub()->act(OutDrop{}); }

  std::shared_ptr<ServerCore> core() const { return core_; }
  const TlsContext& tls() const { return tls_; }
  IoRunner& runner() { return runner_; }
  void set_port(std::uint16_t port) { port_ = port; }

 private:
  std::string host_;
  std::uint16_t port_ = 0;
  bool secure_;
  TlsContext tls_;
  // Shared with every connection coroutine, so it can outlive this object while a detached
  // coroutine still holds a copy.
  std::shared_ptr<ServerCore> core_ = std::make_shared<ServerCore>();
  IoRunner runner_{2};  // last member: its coroutines are gone before anything they point at
};

}  // namespace

// The TLS context is built first, so a bad identity fails before any socket exists. The acceptor
// is then bound and its real port read back, since port 0 is resolved only at bind. The accept
// loop is queued before run(), as IoRunner requires. On any error the half-built ServerImpl is
// destroyed without its threads ever starting.
Result<std::unique_ptr<Server>, std::string> Server::start(ServerOptions options) {
  TlsContext tls;
  if (options.tls) {
    auto made = make_server_tls(*options.tls);
    if (!made) return err(std::move(made).error());
    tls = std::move(made).value();
  }
  // secure is just whether options carried a TLS identity, and it picks the https scheme in
  // base_url.
  auto server = std::make_unique<ServerImpl>(options.bind, options.tls.has_value(), tls);
  auto acceptor = listen_on(server->runner().context(), options.bind, options.port);
  if (!acceptor) return err(std::move(acceptor).error());
  boost::system::error_code ec;
  auto local = acceptor->local_endpoint(ec);
  if (ec) return err("local address: " + ec.message());
  server->set_port(local.port());
  asio::co_spawn(server->runner().context(), accept_loop(std::move(acceptor).value(), server->core(), tls),
                 asio::detached);
  // Starts the runner's two threads, which from here on serve the accept loop and every
  // connection.
  server->runner().run();
  return std::unique_ptr<Server>(std::move(server));
}

}  // namespace orv::devgw
