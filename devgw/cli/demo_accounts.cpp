/*
 * Supplies the gateway's accounts, either the one built-in demo login or a list read from a JSON
 * file. load_accounts reads the whole file, hands the text to parse_accounts and puts the path in
 * front of any error.
 */
#include "cli/demo_accounts.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace orv::devgw {

std::vector<DemoAccount> builtin_accounts() { return {{"demo", "demo123", "演示用户"}}; }

Result<std::vector<DemoAccount>, std::string> parse_accounts(const std::string& json_text) {
  // The third argument makes a parse failure produce a discarded value instead of throwing an
  // exception.
  auto doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded()) return err(std::string("not JSON"));
  if (!doc.is_object() || !doc.contains("accounts") || !doc["accounts"].is_array()) {
    return err(std::string("needs an \"accounts\" array"));
  }
  std::vector<DemoAccount> accounts;
  for (const auto& entry : doc["accounts"]) {
    auto text = [&](const char* key) -> const std::string* {
      if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string()) return nullptr;
      return entry[key].get_ptr<const std::string*>();
    };
    const std::string* username = text("username");
    const std::string* password = text("password");
    const std::string* display = text("display_name");
    if (!username || username->empty() || !password) {
      // The number is 1-based and matches the entry's position, because every earlier entry was
      // pushed: a bad third entry reports "account 3".
      return err("account " + std::to_string(accounts.size() + 1) + " needs \"username\" and \"password\" strings");
    }
    // An absent or non-string display_name falls back to the username. An empty password is
    // accepted, but an empty username is not.
    accounts.push_back({*username, *password, display ? *display : *username});
  }
  if (accounts.empty()) return err(std::string("no accounts"));
  return accounts;
}

Result<std::vector<DemoAccount>, std::string> load_accounts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return err(path + ": cannot read");
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = parse_accounts(text.str());
  if (!parsed) return err(path + ": " + std::move(parsed).error());
  return parsed;
}

}  // namespace orv::devgw
