/*
 * Sends one JSON request to the gateway and turns what comes back into a GwResult.
 * gateway_request_json gets the base URL from the context, reads the stored login token once,
 * builds an HttpRequest and awaits the context's client. A transport failure goes to
 * body_read_error when the reply had already started, otherwise to map_transport_error; a reply
 * goes to map_gateway_reply with that same token. The get, post and put functions only fix the
 * method and body, and each overload without a context forwards to gateway_context().
 */
#include "gateway/rest.hpp"

#include <chrono>
#include <limits>

namespace orv::gateway {
namespace {

// Clamps before multiplying so the product stays within int64: kMax is INT64_MAX / 1000, so a
// value such as UINT64_MAX becomes kMax * 1000 ms instead of overflowing, while 30 gives 30000 ms.
std::chrono::milliseconds whole_seconds(std::uint64_t timeout_s) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max() / 1000;
  return std::chrono::milliseconds(static_cast<std::int64_t>(timeout_s > kMax ? kMax : timeout_s) * 1000);
}

}  // namespace

Result<std::string, GwError> rest_base_url(const GatewayContext& ctx) {
  // The endpoint is checked before TLS, so when both fail the endpoint's own code and message win;
  // status 0 marks that no HTTP reply exists.
  if (!ctx.endpoint) return err(GwError{ctx.endpoint.error().code, ctx.endpoint.error().message, 0});
  if (!ctx.tls) return err(GwError{"tls_config", ctx.tls.error(), 0});
  return ctx.endpoint.value().http_base;
}

GwError body_read_error(std::uint16_t status) {
  return GwError{"bad_body", "读不到网关的响应体（HTTP " + std::to_string(status) + "）。", 0};
}

boost::asio::awaitable<GwResult> gateway_request_json(const GatewayContext& ctx, HttpMethod method,
                                                      std::string path, std::optional<json::Value> body,
                                                      std::uint64_t timeout_s) {
  auto base = rest_base_url(ctx);
  if (!base) co_return err(std::move(base).error());
  // Read once: the same value is sent and handed to the reply mapping, so the login-loss check
  // sees the token this request carried even if the store changes while it is in flight.
  const std::optional<std::string> token = ctx.login.store.token();

  HttpRequest request;
  request.method = method;
  // Plain concatenation: the base has no trailing slash and `path` begins with "/", so no
  // separator is added or removed.
  request.url = std::move(base).value() + path;
  request.timeout = whole_seconds(timeout_s);
  request.bearer_token = token;
  if (body) request.json_body = json::write(*body);
  // Copied before `request` is moved into send, because the transport error text still needs the
  // URL afterwards.
  const std::string url = request.url;

  HttpOutcome outcome = co_await ctx.client->send(std::move(request));
  if (!outcome) {
    const TransportError& e = outcome.error();
    // The headers arrived but the body broke off, so this is reported as bad_body with the reply's
    // status in its text rather than as a transport failure.
    if (e.reply_started) co_return err(body_read_error(e.status));
    co_return err(map_transport_error(e, url, timeout_s));
  }
  co_return map_gateway_reply(ctx.login, outcome->status, outcome->body, token);
}

boost::asio::awaitable<GwResult> gateway_get_json(const GatewayContext& ctx, std::string path,
                                                  std::uint64_t timeout_s) {
  // Returns the inner coroutine's awaitable without co_awaiting it; the by-value arguments move
  // into that coroutine's frame, while `ctx` stays a reference and must outlive it.
  return gateway_request_json(ctx, HttpMethod::get, std::move(path), std::nullopt, timeout_s);
}

boost::asio::awaitable<GwResult> gateway_post_json(const GatewayContext& ctx, std::string path,
                                                   json::Value body, std::uint64_t timeout_s) {
  return gateway_request_json(ctx, HttpMethod::post, std::move(path), std::move(body), timeout_s);
}

boost::asio::awaitable<GwResult> gateway_put_json(const GatewayContext& ctx, std::string path,
                                                  json::Value body, std::uint64_t timeout_s) {
  return gateway_request_json(ctx, HttpMethod::put, std::move(path), std::move(body), timeout_s);
}

// Each overload without a context looks up gateway_context() when it is called and forwards to the
// overload above.
Result<std::string, GwError> rest_base_url() { return rest_base_url(gateway_context()); }

boost::asio::awaitable<GwResult> gateway_request_json(HttpMethod method, std::string path,
                                                      std::optional<json::Value> body, std::uint64_t timeout_s) {
  return gateway_request_json(gateway_context(), method, std::move(path), std::move(body), timeout_s);
}

boost::asio::awaitable<GwResult> gateway_get_json(std::string path, std::uint64_t timeout_s) {
  return gateway_get_json(gateway_context(), std::move(path), timeout_s);
}

boost::asio::awaitable<GwResult> gateway_post_json(std::string path, json::Value body, std::uint64_t timeout_s) {
  return gateway_post_json(gateway_context(), std::move(path), std::move(body), timeout_s);
}

boost::asio::awaitable<GwResult> gateway_put_json(std::string path, json::Value body, std::uint64_t timeout_s) {
  return gateway_put_json(gateway_context(), std::move(path), std::move(body), timeout_s);
}

}  // namespace orv::gateway
