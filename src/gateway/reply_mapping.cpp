/*
 * Maps gateway HTTP replies to command results and detects lost logins. map_gateway_reply repairs
 * the body to valid UTF-8, parses it once, checks for a 401 auth failure, and then turns a 2xx
 * JSON body into the value or any other reply into a GwError. on_auth_lost asks the session store
 * whether the request's token should drop the stored session, then emits the auth-lost event
 * through the app handle. The overloads without a LoginLoss use the process-wide store and app
 * handle.
 */
#include "gateway/reply_mapping.hpp"

#include "json/utf8.hpp"

namespace orv::gateway {
namespace {

// `detail` must be a JSON object; {"detail":"text"} yields null here.
const json::Value* detail_object(const std::optional<json::Value>& body) {
  if (!body || !body->is_object()) return nullptr;
  auto it = body->find("detail");
  if (it == body->end() || !it->is_object()) return nullptr;
  return &*it;
}

const std::string* string_member(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

void check_parsed(const LoginLoss& target, std::uint16_t status, const std::optional<json::Value>& body,
                  const std::optional<std::string>& token) {
  if (status != 401) return;
  const json::Value* detail = detail_object(body);
  if (detail == nullptr) return;
  const std::string* error = string_member(*detail, "error");
  // Only a 401 whose detail.error starts with "auth_" counts; a missing reason falls back to
  // kDefaultAuthLostReason.
  if (error == nullptr || !error->starts_with("auth_")) return;
  const std::string* reason = string_member(*detail, "reason");
  on_auth_lost(target, *error, reason ? std::string_view(*reason) : kDefaultAuthLostReason, token);
}

}  // namespace

std::string to_json(const AuthLostPayload& p) {
  return json::write(json::Value{{"code", p.code}, {"had_session", p.had_session}, {"reason", p.reason}});
}

std::string reply_text(std::string_view body) {
  // Invalid bytes are converted, so both the parser and the page always get valid UTF-8.
  return json::is_valid_utf8(body) ? std::string(body) : json::to_valid_utf8(body);
}

void on_auth_lost(const LoginLoss& target, std::string_view code, std::string_view reason,
                  const std::optional<std::string>& token) {
  bool had_session = false;
  switch (target.store.drop_if_carried(token)) {
    case AuthSessionStore::Loss::removed: had_session = true; break;
    case AuthSessionStore::Loss::none_either: had_session = false; break;
    // On `unrelated` no event is sent; the other two outcomes set had_session for the payload.
    case AuthSessionStore::Loss::unrelated: return;
  }
  // Without an app handle the session is still dropped, but no event is emitted.
  std::shared_ptr<platform::AppHandle> app = target.app_handle ? target.app_handle() : nullptr;
  if (!app) return;
  app->emit(kAuthLostEvent, to_json(AuthLostPayload{std::string(code), std::string(reason), had_session}));
}

void check_auth_lost(const LoginLoss& target, std::uint16_t status, std::string_view body,
                     const std::optional<std::string>& token) {
  if (status != 401) return;
  // Other statuses return before the body is parsed at all.
  check_parsed(target, status, json::parse(reply_text(body)), token);
}

GwResult map_gateway_reply(const LoginLoss& target, std::uint16_t status, std::string_view body,
                           const std::optional<std::string>& token) {
  const std::optional<json::Value> parsed = json::parse(reply_text(body));
  // The auth check runs on every reply, and mapping continues afterwards, so a 401 both signals
  // the loss and becomes a GwError.
  check_parsed(target, status, parsed, token);
  const std::string st = std::to_string(status);
  if (status >= 200 && status <= 299) {
    if (parsed) return *parsed;
    // A 2xx reply that is not JSON becomes "bad_body" with status 0.
    return err(GwError{"bad_body", "网关回了 HTTP " + st + "，但响应体不是 JSON。", 0});
  }
  if (const json::Value* detail = detail_object(parsed)) {
    const std::string* error = string_member(*detail, "error");
    const std::string* reason = string_member(*detail, "reason");
    // Both must be non-empty strings; e.g. a 409 with {"detail":{"error":"x","reason":"y"}}
    // becomes code "x", reason "y", status 409.
    if (error && reason && !error->empty() && !reason->empty()) return err(GwError{*error, *reason, status});
  }
  // A 404 without a usable detail gets a fixed "no_route" message; other statuses fall to
  // "http_error".
  if (status == 404) {
    return err(GwError{"no_route",
                       "这个网关没有简历接口（POST /v1/resume/jobs 回了 404）。多半是网关版本比桌面端旧，重启一下最新的网关。",
                       404});
  }
  return err(GwError{"http_error", "网关回了 HTTP " + st + "，没有可读的原因。", status});
}

const LoginLoss& process_login_loss() {
  // The store is bound once, but the app handle is fetched at each event, so a handle set after
  // first use is still seen.
  static const LoginLoss target{auth_session_store(), [] { return platform::global_app_handle(); }};
  return target;
}

void on_auth_lost(std::string_view code, std::string_view reason, const std::optional<std::string>& token) {
  on_auth_lost(process_login_loss(), code, reason, token);
}

void check_auth_lost(std::uint16_t status, std::string_view body, const std::optional<std::string>& token) {
  check_auth_lost(process_login_loss(), status, body, token);
}

GwResult map_gateway_reply(std::uint16_t status, std::string_view body, const std::optional<std::string>& token) {
  return map_gateway_reply(process_login_loss(), status, body, token);
}

}  // namespace orv::gateway
