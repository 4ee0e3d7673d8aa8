#pragma once
// A gateway reply that arrived, turned into its JSON value or a GwError; and the login loss that a
// 401 with an "auth_" code means.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "gateway/auth_session_store.hpp"
#include "gateway/gw_error.hpp"
#include "json/json.hpp"
#include "platform/app_handle.hpp"

namespace orv::gateway {

using GwResult = Result<json::Value, GwError>;

// Where the login-loss event goes: the application handle, or null while there is none yet.
using AppHandleSource = std::function<std::shared_ptr<platform::AppHandle>()>;

inline constexpr std::string_view kAuthLostEvent = "auth-lost";
inline constexpr std::string_view kDefaultAuthLostReason = "登录已失效";

struct AuthLostPayload {
  std::string code;
  std::string reason;
  bool had_session = false;
};
// {"code","had_session","reason"}
std::string to_json(const AuthLostPayload& payload);

// Where a login loss acts: the store it empties and the source of the handle it emits through.
struct LoginLoss {
  AuthSessionStore& store;
  AppHandleSource app_handle;
};

// Removes the stored login when the failed call carried it, then (with the lock released, and only
// when a handle exists) emits auth-lost.
void on_auth_lost(const LoginLoss& target, std::string_view code, std::string_view reason,
                  const std::optional<std::string>& token);

// Acts only on a 401 whose JSON body has a `detail` object with an `error` text beginning "auth_".
void check_auth_lost(const LoginLoss& target, std::uint16_t status, std::string_view body,
                     const std::optional<std::string>& token);

// The login check first, then the mapping. `body` may hold invalid UTF-8 (it becomes U+FFFD).
GwResult map_gateway_reply(const LoginLoss& target, std::uint16_t status, std::string_view body,
                           const std::optional<std::string>& token);

// The same on the process-wide store and global_app_handle.
const LoginLoss& process_login_loss();
void on_auth_lost(std::string_view code, std::string_view reason, const std::optional<std::string>& token);
void check_auth_lost(std::uint16_t status, std::string_view body, const std::optional<std::string>& token);
GwResult map_gateway_reply(std::uint16_t status, std::string_view body, const std::optional<std::string>& token);

// The reply body as text for JSON reading: invalid UTF-8 replaced by U+FFFD.
std::string reply_text(std::string_view body);

}  // namespace orv::gateway
