#pragma once
// Login, logout and status for the development gateway, and the guard on every other /v1/ path.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/demo_accounts.hpp"
#include "devgw/devgw.hpp"

namespace orv::devgw {

class DemoAuth {
 public:
  static constexpr std::chrono::hours kLoginLifetime{8};

  // `required` false: the other /v1/ paths are open to callers without a login.
  DemoAuth(std::vector<DemoAccount> accounts, bool required);

  // Routes POST /v1/auth/login, POST /v1/auth/logout, GET /v1/auth/status and the fallback.
  // The server must not outlive this object.
  void install(Server& server);

  Response login(const Request& request);
  Response logout(const Request& request);
  Response status(const Request& request) const;
  Response other(const Request& request) const;

 private:
  struct Login {
    const DemoAccount* account;
    std::int64_t expires_at;  // unix seconds
  };

  // The account behind the request's bearer token, while that login lasts.
  const DemoAccount* logged_in(const Request& request) const;

  std::vector<DemoAccount> accounts_;
  bool required_;
  mutable std::mutex mutex_;
  std::map<std::string, Login> logins_;  // by token
};

}  // namespace orv::devgw
