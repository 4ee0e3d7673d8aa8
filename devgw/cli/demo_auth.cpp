/*
 * Keeps in-memory bearer-token logins for the demo accounts and answers the auth routes. login
 * checks the credentials, mints a random token and records it with an expiry; logout erases it;
 * logged_in looks it up for the fallback, which turns a /v1/ request without a login into 401 when
 * logins are required. The token map is shared across request threads and guarded by mutex_. The
 * stored account pointers point into accounts_, which is never changed after construction.
 */
#include "cli/demo_auth.hpp"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>

namespace orv::devgw {
namespace {

using nlohmann::json;

Response refusal(unsigned status, const char* error, const char* reason) {
  return Response::json(status, json{{"detail", {{"error", error}, {"reason", reason}}}}.dump());
}

Response auth_required() { return refusal(401, "auth_required", "请先登录。"); }

std::optional<std::string> random_token() {
  unsigned char bytes[16];
  // 16 random bytes become 32 lowercase hex characters. A generator failure gives nullopt, which
  // login reports as 500.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 0xf];
  }
  return token;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "Bearer <token>", the scheme in any letter case.
std::optional<std::string> bearer_token(const Request& request) {
  auto it = request.headers.find("authorization");
  if (it == request.headers.end()) return std::nullopt;
  const std::string& value = it->second;
  static constexpr std::string_view scheme = "bearer ";
  // Needs at least one character after the scheme, so "Bearer " alone counts as no token.
  if (value.size() <= scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(value[i])) != scheme[i]) return std::nullopt;
  }
  return value.substr(scheme.size());
}

}  // namespace

DemoAuth::DemoAuth(std::vector<DemoAccount> accounts, bool required)
    : accounts_(std::move(accounts)), required_(required) {}

void DemoAuth::install(Server& server) {
  server.route("POST", "/v1/auth/login", [this](const Request& r) { return login(r); });
  server.route("POST", "/v1/auth/logout", [this](const Request& r) { return logout(r); });
  server.route("GET", "/v1/auth/status", [this](const Request& r) { return status(r); });
  server.set_fallback([this](const Request& r) { return other(r); });
}

Response DemoAuth::login(const Request& request) {
  auto body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("username") || !body["username"].is_string() ||
      !body.contains("password") || !body["password"].is_string()) {
    return refusal(400, "bad_request", "登录请求需要用户名和密码。");
  }
  const auto& username = body["username"].get_ref<const std::string&>();
  const auto& password = body["password"].get_ref<const std::string&>();
  const DemoAccount* account = nullptr;
  for (const auto& a : accounts_) {
    // There is no early break: when two entries share a username and password, the later one wins.
    if (a.username == username && a.password == password) account = &a;
  }
  if (!account) return refusal(401, "bad_credentials", "用户名或密码不对。");

  auto token = random_token();
  if (!token) return refusal(500, "internal", "网关暂时无法签发凭据。");
  // With the 8-hour lifetime this is now plus 28800 seconds. The value is returned both at the top
  // level and inside user.
  const std::int64_t expires_at = unix_now() + std::chrono::seconds(kLoginLifetime).count();
  {
    std::lock_guard lock(mutex_);
    logins_[*token] = Login{account, expires_at};
  }
  json reply = {
      {"token", *token},
      {"user", {{"username", account->username}, {"display_name", account->display_name}, {"expires_at", expires_at}}},
      {"expires_at", expires_at},
  };
  return Response::json(200, reply.dump());
}

Response DemoAuth::logout(const Request& request) {
  auto token = bearer_token(request);
  std::size_t removed = 0;
  if (token) {
    std::lock_guard lock(mutex_);
    removed = logins_.erase(*token);
  }
  // Expired tokens stay in the map until logged out, so logging out an expired token still answers
  // revoked. An unknown or missing token gets 401.
  if (removed == 0) return auth_required();
  return Response::json(200, json{{"revoked", true}}.dump());
}

Response DemoAuth::status(const Request&) const {
  return Response::json(200, json{{"required", required_}, {"user", nullptr}}.dump());
}

Response DemoAuth::other(const Request& request) const {
  // Non-/v1/ paths and permitted /v1/ paths both get 404. Only a 401 signals a missing login,
  // which the card route and the session planner rely on.
  if (request.path.rfind("/v1/", 0) != 0) return Response{.status = 404};
  if (required_ && !logged_in(request)) return auth_required();
  return Response{.status = 404};
}

const DemoAccount* DemoAuth::logged_in(const Request& request) const {
  auto token = bearer_token(request);
  if (!token) return nullptr;
  std::lock_guard lock(mutex_);
  auto it = logins_.find(*token);
  // Expiry is checked on each lookup; this does not remove expired entries.
  if (it == logins_.end() || it->second.expires_at <= unix_now()) return nullptr;
  return it->second.account;
}

}  // namespace orv::devgw
