#pragma once
// The one HTTP client of the process: libcurl driven by a multi handle on a thread of its own, so
// repeated calls reuse connections and no Asio thread waits on the network. A completed exchange
// resumes the awaiting coroutine on that coroutine's own executor.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"
#include "gateway/gateway_settings.hpp"
#include "gateway/tls_config.hpp"
#include "gateway/transport_error.hpp"
#include "platform/env.hpp"

namespace orv::gateway {

enum class HttpMethod { get, post, put, patch, del };
std::string_view method_name(HttpMethod method);

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;
  // Sent as "authorization: Bearer <token>". The caller guarantees a header-safe token.
  std::optional<std::string> bearer_token;
  // Sent with content type application/json.
  std::optional<std::string> json_body;
  // Bounds the whole exchange, from connecting to the last byte of the body.
  std::chrono::milliseconds timeout{15000};
};

struct HttpReply {
  std::uint16_t status = 0;
  std::string body;  // the bytes as received
};

using HttpOutcome = Result<HttpReply, TransportError>;

struct HttpClientSettings {
  std::shared_ptr<const TlsClientConfig> tls;  // null: the TLS library's defaults (still verified)
  bool https_only = true;                      // else plain http is allowed too
  std::optional<std::string> proxy;            // nullopt: no proxy at all
  std::optional<std::string> no_proxy;         // hosts that bypass `proxy`
};

// The settings for `endpoint`, or the TLS failure text. A loopback gateway: no proxy, plain HTTP
// allowed. Any other: HTTPS only, through the proxy that https_proxy / HTTPS_PROXY / all_proxy /
// ALL_PROXY in `env` name, with no_proxy / NO_PROXY as exceptions.
Result<HttpClientSettings, std::string> http_client_builder(const GatewayEndpoint& endpoint,
                                                            const TlsConfigResult& tls,
                                                            const platform::Env& env);

// The settings used when the endpoint or the TLS configuration failed: HTTPS only, default TLS.
HttpClientSettings fallback_http_client_settings(const platform::Env& env);

// Callbacks of a streamed exchange, all called on the client's thread; keep them short.
struct StreamHandlers {
  std::function<void(std::uint16_t status)> on_headers;
  // Returns false to stop the exchange (it then completes as cancelled).
  std::function<bool(std::string_view chunk)> on_data;
  // Called once, last; the reply's body is empty (it went to on_data).
  std::function<void(HttpOutcome)> on_done;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings);
  // Completes every exchange still running as cancelled, then joins the thread.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientSettings& settings() const;

  // One whole exchange.
  boost::asio::awaitable<HttpOutcome> send(HttpRequest request);

  // A streamed exchange; returns its id for cancel().
  std::uint64_t start(HttpRequest request, StreamHandlers handlers);
  // Stops a running exchange (it completes as cancelled); an id that has finished is ignored.
  void cancel(std::uint64_t id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide client: built on first use for the process-wide endpoint and TLS
// configuration, falling back to fallback_http_client_settings when either failed. Never destroyed.
HttpClient& http_client();

}  // namespace orv::gateway
