/*
 * Opens a WebSocket connection to a ws or wss URL and sends the Hello as its first frame. ws_dial
 * runs dial_on_strand on the given strand. It validates the URL, TLS setup and bearer header, then
 * resolves, connects each address, runs TLS, then the WebSocket handshake. A detached watcher
 * shares a DialWork with the dial. When the cancel flag is set or the time limit passes, the
 * watcher cancels the resolver and closes the socket. The dial reads the watcher's flags to choose
 * its failure text. On success, both halves share one WsConnection.
 */
#include "ws/ws_dial.hpp"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>

#include "gateway/gateway_settings.hpp"
#include "gateway/transport_error.hpp"
#include "gateway/url.hpp"
#include "ws/hello.hpp"
#include "ws/ws_stream.hpp"

namespace orv::ws {

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
// Awaits return the error code in a tuple instead of throwing.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// Where the URL leads: what to resolve and what the handshake names.
struct Target {
  std::string resolve_host;  // without IPv6 brackets
  std::string port;
  std::string host_header;   // host[:port] as in the URL
  std::string path;          // path and query
  bool secure = false;
  bool is_domain = false;
};

Result<Target, std::string> target_of(const std::string& url) {
  auto parsed = gateway::parse_url(url);
  if (!parsed) return err(parsed.error());
  const auto& u = parsed.value();
  if (!u.host || (u.scheme != "ws" && u.scheme != "wss")) return err(std::string("not a ws or wss URL"));
  Target t;
  t.secure = u.scheme == "wss";
  t.is_domain = u.host->kind == gateway::UrlHost::Kind::Domain;
  switch (u.host->kind) {
    case gateway::UrlHost::Kind::Ipv4: t.resolve_host = gateway::format_ipv4_address(u.host->ipv4); break;
    case gateway::UrlHost::Kind::Ipv6: t.resolve_host = gateway::format_ipv6_address(u.host->ipv6); break;
    default: t.resolve_host = u.host->text; break;
  }
  // Without an explicit port, the scheme picks one: 443 for wss, 80 for ws.
  const std::uint16_t port = u.port ? *u.port : (t.secure ? 443 : 80);
  t.port = std::to_string(port);
  t.host_header = u.hostname();
  if (u.port) t.host_header += ":" + std::to_string(*u.port);
  t.path = u.pathname();
  if (t.path.empty()) t.path = "/";
  if (u.query) t.path += "?" + *u.query;
  return t;
}

// What the watcher and the dial share; touched only on the strand.
struct DialWork {
  explicit DialWork(asio::any_io_executor ex) : resolver(ex) {}
  tcp::resolver resolver;
  std::unique_ptr<PlainWs> plain;
  std::unique_ptr<TlsWs> tls;
  // Set by the dial's Finish guard on every exit, so the watcher loop stops.
  bool done = false;
  // Set by the watcher before it aborts, so connect_failure reports the timeout instead of the raw
  // socket error.
  bool timed_out = false;
  bool cancelled = false;

  // Cancels the resolver and closes whichever socket exists. Any pending resolve, connect or
  // handshake then completes with an error.
  void abort() {
    resolver.cancel();
    boost::system::error_code ignored;
    if (plain) beast::get_lowest_layer(*plain).socket().close(ignored);
    if (tls) beast::get_lowest_layer(*tls).socket().close(ignored);
  }
};

// Wakes at least every 50 ms until the dial marks itself done. Cancellation is checked before the
// deadline, so a user stop wins when both are due. With the default 10000 ms limit, this is up to
// about 200 wake-ups.
asio::awaitable<void> watch_dial(std::shared_ptr<DialWork> work, std::chrono::milliseconds limit,
                                 std::shared_ptr<const std::atomic<bool>> cancel) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!work->done) {
    if (cancel && cancel->load()) {
      work->cancelled = true;
      work->abort();
      co_return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      work->timed_out = true;
      work->abort();
      co_return;
    }
    // Sleeps 50 ms, or only the time left when less remains, so the deadline is not overshot by a
    // whole tick.
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50), deadline - now));
    co_await timer.async_wait(nothrow);
  }
}

std::string cant_connect(const std::string& url, const std::string& why) { return "连不上 " + url + "：" + why; }

// The failure text of a connect or handshake error.
std::string connect_failure(const DialWork& work, const std::string& url, const boost::system::error_code& ec,
                            std::chrono::milliseconds limit) {
  // Precedence: cancellation, then timeout, then the error's own message.
  if (work.cancelled) return cant_connect(url, "用户已断开，连接中止");
  if (work.timed_out) {
    // The limit is shown in whole seconds by integer division: 10000 ms shows as 10, and 1500 ms
    // as 1.
    return cant_connect(url, std::to_string(limit.count() / 1000) + " 秒内没有连上（连接超时）");
  }
  return cant_connect(url, ec.message());
}

// A failed certificate check is reported first, from the verify result. A null handle counts as
// verified. Errors in the SSL category, or truncation, count as handshake failures. Anything else
// returns nullopt, so the caller falls back to the generic connect text.
std::optional<gateway::TransportError> tls_failure(SSL* ssl, const boost::system::error_code& ec) {
  const long verify = ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
  if (verify != X509_V_OK) {
    return gateway::TransportError{gateway::TransportErrorKind::tls_certificate, X509_verify_cert_error_string(verify)};
  }
  if (ec.category() == asio::error::get_ssl_category() || ec == ssl::error::stream_truncated) {
    return gateway::TransportError{gateway::TransportErrorKind::tls_handshake, ec.message()};
  }
  return std::nullopt;
}

// Tries the addresses of the name in turn until one connects.
asio::awaitable<boost::system::error_code> connect_any(tcp::socket& sock, const tcp::resolver::results_type& results,
                                                       const DialWork& work) {
  // Starts as host_not_found, so an empty address list returns that error.
  boost::system::error_code ec = asio::error::host_not_found;
  for (const auto& entry : results) {
    boost::system::error_code ignored;
    // Closes the previous address's socket before trying the next one.
    sock.close(ignored);
    // Opened here so that it is close-on-exec before anything can spawn a child.
    if (sock.open(entry.endpoint().protocol(), ec); ec) continue;
    // Adds FD_CLOEXEC to the descriptor's flags, keeping the existing ones. If F_GETFD fails, the
    // socket is left as it is.
    const int flags = ::fcntl(sock.native_handle(), F_GETFD);
    if (flags >= 0) ::fcntl(sock.native_handle(), F_SETFD, flags | FD_CLOEXEC);
    auto [e] = co_await sock.async_connect(entry.endpoint(), nothrow);
    ec = e;
    // Stops on success, or as soon as the watcher has aborted. Otherwise the loop would keep
    // trying the remaining addresses after a stop or the deadline.
    if (!ec || work.cancelled || work.timed_out) break;
  }
  co_return ec;
}

template <class Ws>
void set_request_options(Ws& ws, const std::optional<std::string>& bearer) {
  // Close handshakes are bounded; the opening one is bounded by the dial's own limit.
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = std::chrono::seconds(10);
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  ws.set_option(limits);
  // The bearer is captured by value, so the decorator holds its own copy. The Authorization header
  // is set only when someone is logged in.
  ws.set_option(websocket::stream_base::decorator([bearer](websocket::request_type& req) {
    if (bearer) req.set(beast::http::field::authorization, *bearer);
  }));
}

template <class Ws>
asio::awaitable<boost::system::error_code> ws_handshake(Ws& ws, const Target& t, std::string& declined) {
  websocket::response_type res;
  // When the gateway answers without upgrading, `declined` records the HTTP status from the
  // response.
  auto [ec] = co_await ws.async_handshake(res, t.host_header, t.path, nothrow);
  if (ec == websocket::error::upgrade_declined) {
    declined = "网关没有升级为 WebSocket（HTTP " + std::to_string(res.result_int()) + "）";
  }
  co_return ec;
}

// Every exit goes through `co_return err(...)` with a text, except the final DialOk. Steps that
// need neither network nor the watcher come first, so a bad URL, missing TLS setup or bad token
// fails without connecting.
asio::awaitable<DialResult> dial_on_strand(DialRequest req, DialDeps deps) {
  const std::string& url = req.url;
  // 1. The address must still validate.
  if (auto valid = gateway::parse_gateway_url(url); !valid) co_return err(valid.error().message);
  // 2. The TLS configuration.
  if (!deps.tls) co_return err(deps.tls.error());
  // 3. The request.
  auto target = target_of(url);
  if (!target) co_return err("地址不合法 " + url + "：" + target.error());
  const Target& t = target.value();
  // 4-5. The login, copied under the read lock.
  std::optional<std::string> token = deps.store != nullptr ? deps.store->token() : std::nullopt;
  std::optional<std::string> bearer;
  if (token) {
    bearer = "Bearer " + *token;
    // A token holding control bytes would break the request header, so the dial fails before
    // connecting.
    if (!header_value_ok(*bearer)) co_return err(std::string("凭据格式不对"));
  }

  // 6. Connect, under the watcher's limit.
  auto ex = co_await asio::this_coro::executor;
  auto work = std::make_shared<DialWork>(ex);
  // The watcher runs detached on the same executor and holds its own reference to `work`, so it
  // can outlive this coroutine.
  asio::co_spawn(ex, watch_dial(work, deps.limit, deps.cancel), asio::detached);
  // The destructor runs on every co_return, so the watcher always learns the dial is over.
  struct Finish {
    std::shared_ptr<DialWork> w;
    ~Finish() { w->done = true; }
  } finish{work};

  auto [rec, results] = co_await work->resolver.async_resolve(t.resolve_host, t.port, nothrow);
  // A resolve that succeeds after the watcher aborted still fails, reported as operation_aborted.
  if (rec || work->done || work->cancelled || work->timed_out) {
    co_return err(connect_failure(*work, url, rec ? rec : asio::error::operation_aborted, deps.limit));
  }

  auto impl = std::make_unique<WsConnection::Impl>();
  std::string declined;
  if (!t.secure) {
    work->plain = std::make_unique<PlainWs>(ex);
    auto ec = co_await connect_any(beast::get_lowest_layer(*work->plain).socket(), results, *work);
    if (ec) co_return err(connect_failure(*work, url, ec, deps.limit));
    set_request_options(*work->plain, bearer);
    ec = co_await ws_handshake(*work->plain, t, declined);
    // The declined-upgrade text is used only when the watcher did not stop the dial. Otherwise the
    // failure is reported as a cancel, a timeout, or the raw error.
    if (ec) co_return err(declined.empty() || work->timed_out || work->cancelled
                              ? connect_failure(*work, url, ec, deps.limit)
                              : cant_connect(url, declined));
    impl->ws = std::move(work->plain);
  } else {
    // Held by shared_ptr and later stored in Impl, so the context outlives the TLS stream built on
    // it.
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    if (auto configured = deps.tls.value()->configure_context(ctx->native_handle()); !configured) {
      co_return err(configured.error());
    }
    work->tls = std::make_unique<TlsWs>(ex, *ctx);
    SSL* ssl_handle = work->tls->next_layer().native_handle();
    // Sets the resolve host (without IPv6 brackets) on this connection before connecting.
    if (!gateway::TlsClientConfig::configure_connection(ssl_handle, t.resolve_host)) {
      co_return err(cant_connect(url, "TLS 主机名设置失败：" + gateway::take_openssl_error()));
    }
    auto ec = co_await connect_any(beast::get_lowest_layer(*work->tls).socket(), results, *work);
    if (ec) co_return err(connect_failure(*work, url, ec, deps.limit));
    auto [hec] = co_await work->tls->next_layer().async_handshake(ssl::stream_base::client, nothrow);
    if (hec) {
      // Handshake errors caused by the watcher closing the socket are not classified as
      // certificate or handshake faults.
      if (!work->cancelled && !work->timed_out) {
        if (auto te = tls_failure(ssl_handle, hec)) {
          co_return err(gateway::tls_failed_reason(*gateway::tls_error_text(*te), url));
        }
      }
      co_return err(connect_failure(*work, url, hec, deps.limit));
    }
    set_request_options(*work->tls, bearer);
    ec = co_await ws_handshake(*work->tls, t, declined);
    if (ec) co_return err(declined.empty() || work->timed_out || work->cancelled
                              ? connect_failure(*work, url, ec, deps.limit)
                              : cant_connect(url, declined));
    impl->tls = std::move(ctx);
    impl->ws = std::move(work->tls);
  }

  // 8. One connection, two halves.
  auto conn = std::make_shared<WsConnection>(std::move(impl));
  // 9. The Hello, built once the connection is up.
  const bool audio_uplink = deps.audio_uplink ? deps.audio_uplink() : true;
  const double now = deps.now_ms ? deps.now_ms() : 0.0;
  json::Value hello = build_hello(req.mode, req.paused, req.ids, audio_uplink, now);
  // 10. Sent and flushed before anything else can be queued.
  // (Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.)
  const WsMessage hello_frame = WsText{json::write(hello)};
  // Written straight on the connection before any writer task exists, so the Hello is always the
  // first frame sent.
  if (auto ec = co_await conn->write(hello_frame); ec) {
    if (work->cancelled || work->timed_out) co_return err(connect_failure(*work, url, ec, deps.limit));
    co_return err("hello 发不出去：" + ec.message());
  }
  // A dial that the watcher cancelled or timed out while the Hello was in flight still fails, even
  // though the write succeeded.
  if (work->cancelled || work->timed_out) {
    co_return err(connect_failure(*work, url, asio::error::operation_aborted, deps.limit));
  }
  // Both halves share one WsConnection, which stays alive while either half holds it.
  co_return DialOk{WsWriteHalf{conn}, WsReadHalf{conn}, std::move(hello), std::move(token)};
}

}  // namespace

// Bytes 0x80 and up pass, so UTF-8 is allowed. "Bearer a\tb" passes, while any CR or LF fails.
bool header_value_ok(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != 0x09) || c == 0x7f) return false;
  }
  return true;
}

// Spawning onto `strand` makes the executor seen inside dial_on_strand the strand. The resolver,
// sockets and watcher all use it, and the connection later uses it too.
asio::awaitable<DialResult> ws_dial(asio::any_io_executor strand, DialRequest request, DialDeps deps) {
  co_return co_await asio::co_spawn(strand, dial_on_strand(std::move(request), std::move(deps)),
                                    asio::use_awaitable);
}

}  // namespace orv::ws
