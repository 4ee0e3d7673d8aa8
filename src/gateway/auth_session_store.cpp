/*
 * Holds the single login behind a shared_mutex. Readers copy the token or user under a shared
 * lock. replace, take and drop_if_carried change the login under an exclusive lock, so a
 * compare-and-drop cannot interleave with a concurrent replace.
 */
#include "gateway/auth_session_store.hpp"

#include <mutex>

namespace orv::gateway {
namespace {

// Constructed with the process, before any thread can ask for it.
AuthSessionStore g_store;

}  // namespace

bool is_header_safe_token(std::string_view token) {
  if (token.empty()) return false;
  for (unsigned char c : token) {
    // Example: "abc\tdef" passes, "abc\r\n" fails at '\r', and bytes from 0x80 upward pass
    // unchanged.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::optional<std::string> AuthSessionStore::token() const {
  std::shared_lock lock(mutex_);
  if (!session_) return std::nullopt;
  return session_->token;
}

json::Value AuthSessionStore::user() const {
  std::shared_lock lock(mutex_);
  return session_ ? session_->user : json::Value(nullptr);
}

void AuthSessionStore::replace(AuthSession session) {
  std::unique_lock lock(mutex_);
  session_ = std::move(session);
}

std::optional<AuthSession> AuthSessionStore::take() {
  std::unique_lock lock(mutex_);
  // Moving out of an optional leaves it engaged with a moved-from value, hence the explicit reset.
  std::optional<AuthSession> out = std::move(session_);
  session_.reset();
  return out;
}

AuthSessionStore::Loss AuthSessionStore::drop_if_carried(const std::optional<std::string>& carried) {
  std::unique_lock lock(mutex_);
  // If a newer login replaced the token in the meantime it no longer matches, and the newer login
  // survives.
  if (carried && session_ && session_->token == *carried) {
    session_.reset();
    return Loss::removed;
  }
  if (!carried && !session_) return Loss::none_either;
  return Loss::unrelated;
}

AuthSessionStore& auth_session_store() { return g_store; }

}  // namespace orv::gateway
