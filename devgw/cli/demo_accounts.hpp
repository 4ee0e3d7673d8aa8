#pragma once
// The accounts the development gateway accepts. A local fake: the passwords are demo values.

#include <string>
#include <vector>

#include "base/result.hpp"

namespace orv::devgw {

struct DemoAccount {
  std::string username;
  std::string password;
  std::string display_name;
};

// demo / demo123, for running without a config file.
std::vector<DemoAccount> builtin_accounts();

// {"accounts":[{"username":"demo","password":"demo123","display_name":"演示用户"}]}
Result<std::vector<DemoAccount>, std::string> parse_accounts(const std::string& json_text);
Result<std::vector<DemoAccount>, std::string> load_accounts(const std::string& path);

}  // namespace orv::devgw
