#pragma once
// The login, held in memory only, behind a reader-writer lock. Every REST call clones the token
// from it; the login commands write it; a refused login empties it.

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace orv::gateway {

struct AuthSession {
  std::string token;  // never empty
  json::Value user;   // the login reply's `user`, null when it had none
};

// Whether `token` can go into an HTTP header as it is: not empty, no bytes below 0x20 other than
// tab, no 0x7F.
bool is_header_safe_token(std::string_view token);

class AuthSessionStore {
 public:
  // What a login loss found, decided under the write lock.
  enum class Loss {
    removed,      // the call carried the stored token; the login is gone
    none_either,  // neither the call nor the store had a token
    unrelated,    // any other case: nothing changed, nothing to report
  };

  std::optional<std::string> token() const;
  json::Value user() const;  // null when nobody is logged in

  // Replaces whatever was stored.
  void replace(AuthSession session);
  // Takes the stored login out; the store is empty afterwards.
  std::optional<AuthSession> take();
  // Removes the stored login only when its token equals `carried` byte for byte.
  Loss drop_if_carried(const std::optional<std::string>& carried);

 private:
  mutable std::shared_mutex mutex_;
  std::optional<AuthSession> session_;
};

// The process-wide store, empty at start.
AuthSessionStore& auth_session_store();

}  // namespace orv::gateway
