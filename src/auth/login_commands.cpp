/*
 * Implements the login, logout and status commands against the gateway's REST auth endpoints, each
 * returning JSON text or a gateway failure. Every request gets its timeout from auth_request.
 * auth_reply, auth_http_error and auth_transport_error turn outcomes into GwError values. Login
 * stores the token and user in ctx.login.store, and logout takes them out before calling the
 * gateway. Status adds the stored user to the gateway's answer.
 */
#include "auth/login_commands.hpp"

#include <chrono>
#include <optional>

#include "gateway/reply_mapping.hpp"
#include "gateway/rest.hpp"
#include "json/json.hpp"

namespace orv::auth {
namespace {

using gateway::GwError;
using gateway::HttpMethod;
using gateway::HttpOutcome;
using gateway::HttpRequest;

constexpr std::chrono::seconds kAuthTimeout{kAuthTimeoutS};

CommandResult answer(const json::Value& v) { return JsonText{json::write(v)}; }

bool is_2xx(std::uint16_t status) { return status >= 200 && status <= 299; }

struct AuthReply {
  std::uint16_t status = 0;
  std::string body;  // as text; empty when reading it failed
};

// A reply whose headers arrived counts as a reply, with an empty body when the body broke off.
Result<AuthReply, GwError> auth_reply(HttpOutcome outcome, std::string_view base_url) {
  if (outcome) return AuthReply{outcome->status, gateway::reply_text(outcome->body)};
  const gateway::TransportError& e = outcome.error();
  // The status is kept with an empty body, so a 2xx whose body broke off later fails JSON parsing
  // as bad_body instead of counting as a transport error.
  if (e.reply_started) return AuthReply{e.status, {}};
  return err(auth_transport_error(e, base_url));
}

HttpRequest auth_request(HttpMethod method, std::string url) {
  HttpRequest r;
  r.method = method;
  r.url = std::move(url);
  r.timeout = kAuthTimeout;
  return r;
}

}  // namespace

GwError auth_transport_error(const gateway::TransportError& error, std::string_view base_url) {
  // Checked first: any error with TLS text becomes tls_failed, whatever its kind; all three cases
  // carry status 0.
  if (auto tls = gateway::tls_error_text(error)) {
    return GwError{"tls_failed", gateway::tls_failed_reason(*tls, base_url), 0};
  }
  if (error.kind == gateway::TransportErrorKind::timeout) {
    return GwError{"client_timeout", "等了 " + std::to_string(kAuthTimeoutS) + "s 网关没有回应。", 0};
  }
  std::string reason = "连不上网关 ";
  reason += base_url;
  reason += "。先确认网关已启动、地址正确。";
  return GwError{"unreachable", std::move(reason), 0};
}

GwError auth_http_error(std::uint16_t status, std::string_view body) {
  const std::optional<json::Value> parsed = json::parse(gateway::reply_text(body));
  // The gateway's own code and reason are used only when detail is an object with string error and
  // reason; a body of {"detail": "x"} falls through to the status-based errors.
  if (parsed && parsed->is_object()) {
    auto detail = parsed->find("detail");
    if (detail != parsed->end() && detail->is_object()) {
      auto error = detail->find("error");
      auto reason = detail->find("reason");
      if (error != detail->end() && error->is_string() && reason != detail->end() && reason->is_string()) {
        return GwError{error->get<std::string>(), reason->get<std::string>(), status};
      }
    }
  }
  // A 404 without a usable detail gets its own code; every other status becomes http_error
  // carrying that status.
  if (status == 404) return GwError{"no_route", "这个网关没有登录接口（多半比桌面端旧），重启最新的网关。", 404};
  return GwError{"http_error", "网关回了 HTTP " + std::to_string(status) + "。", status};
}

boost::asio::awaitable<CommandResult> auth_login(const gateway::GatewayContext& ctx, std::string username,
                                                 std::string password) {
  auto base = gateway::rest_base_url(ctx);
  // Without a base URL no request is sent.
  if (!base) co_return gateway::fail(base.error());

  HttpRequest request = auth_request(HttpMethod::post, base.value() + "/v1/auth/login");
  request.json_body = json::write(json::Value{{"password", std::move(password)}, {"username", std::move(username)}});
  auto reply = auth_reply(co_await ctx.client->send(std::move(request)), base.value());
  if (!reply) co_return gateway::fail(reply.error());
  const std::uint16_t status = reply->status;
  // A non-2xx reply is judged by its body through auth_http_error, before any token parsing.
  if (!is_2xx(status)) co_return gateway::fail(auth_http_error(status, reply->body));

  const std::optional<json::Value> parsed = json::parse(reply->body);
  if (!parsed) co_return gateway::fail(GwError{"bad_body", "登录响应不是 JSON。", status});
  // Built once because a non-object body and a missing or unusable token fail the same way.
  const GwError no_token{"bad_body", "登录响应里没有凭据。", status};
  if (!parsed->is_object()) co_return gateway::fail(no_token);
  auto token = parsed->find("token");
  // A token that could break the header it travels in is refused like a missing one.
  if (token == parsed->end() || !token->is_string() || !gateway::is_header_safe_token(token->get<std::string>())) {
    co_return gateway::fail(no_token);
  }
  auto user_it = parsed->find("user");
  // An absent user or expires_at becomes JSON null rather than failing the login.
  json::Value user = user_it == parsed->end() ? json::Value(nullptr) : *user_it;
  auto expires_it = parsed->find("expires_at");
  json::Value expires_at = expires_it == parsed->end() ? json::Value(nullptr) : *expires_it;

  // The store is replaced only after the token passed its checks; the answer returns expires_at
  // and user, never the token.
  ctx.login.store.replace(gateway::AuthSession{token->get<std::string>(), user});
  co_return answer(json::Value{{"expires_at", std::move(expires_at)}, {"user", std::move(user)}});
}

boost::asio::awaitable<CommandResult> auth_logout(const gateway::GatewayContext& ctx) {
  const json::Value not_revoked{{"revoked", false}};
  // Logged out from here on, whatever the gateway says.
  std::optional<gateway::AuthSession> session = ctx.login.store.take();
  // With no session nothing is sent, and the answer is revoked false.
  if (!session) co_return answer(not_revoked);
  auto base = gateway::rest_base_url(ctx);
  // The session is already taken here, so a missing base URL still leaves the user logged out
  // locally.
  if (!base) co_return answer(not_revoked);

  HttpRequest request = auth_request(HttpMethod::post, base.value() + "/v1/auth/logout");
  request.bearer_token = std::move(session->token);
  HttpOutcome outcome = co_await ctx.client->send(std::move(request));
  // A reply whose headers arrived counts by its status even if the body broke off; transport
  // errors count as not revoked, and logout never fails.
  const bool revoked = outcome ? is_2xx(outcome->status)
                               : outcome.error().reply_started && is_2xx(outcome.error().status);
  co_return answer(json::Value{{"revoked", revoked}});
}

boost::asio::awaitable<CommandResult> auth_status(const gateway::GatewayContext& ctx) {
  auto base = gateway::rest_base_url(ctx);
  if (!base) co_return gateway::fail(base.error());

  HttpRequest request = auth_request(HttpMethod::get, base.value() + "/v1/auth/status");
  auto reply = auth_reply(co_await ctx.client->send(std::move(request)), base.value());
  if (!reply) co_return gateway::fail(reply.error());
  const std::uint16_t status = reply->status;
  if (!is_2xx(status)) co_return gateway::fail(auth_http_error(status, reply->body));

  std::optional<json::Value> parsed = json::parse(reply->body);
  // A JSON null body is accepted and becomes an empty object; arrays, strings and numbers fail as
  // bad_body.
  if (!parsed || !(parsed->is_object() || parsed->is_null())) {
    co_return gateway::fail(GwError{"bad_body", "网关的认证状态不是 JSON。", status});
  }
  json::Value out = parsed->is_null() ? json::Value::object() : std::move(*parsed);
  // The user field always comes from the local store, overwriting any user the gateway sent.
  out["user"] = ctx.login.store.user();
  co_return answer(out);
}

boost::asio::awaitable<CommandResult> auth_login(std::string username, std::string password) {
  return auth_login(gateway::gateway_context(), std::move(username), std::move(password));
}

boost::asio::awaitable<CommandResult> auth_logout() { return auth_logout(gateway::gateway_context()); }

boost::asio::awaitable<CommandResult> auth_status() { return auth_status(gateway::gateway_context()); }

}  // namespace orv::auth
