// orvanta-devgw as the desktop meets it: login, status, the guard on /v1/, logout, clean exit.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "devgw/devgw_process.hpp"
#include "devgw/http_call.hpp"
#include "support/run_exe.hpp"

namespace orv::devgw {
namespace {

using nlohmann::json;
using test::DevgwProcess;
using test::http_call;

// The exact body of each 401 from the /v1/ guard when no valid token is given.
const json kAuthRequired = {{"detail", {{"error", "auth_required"}, {"reason", "请先登录。"}}}};

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Parsing with exceptions off returns a discarded value on bad input, so a non-JSON body fails the
// comparison instead of throwing.
json body_json(const test::HttpReply& reply) { return json::parse(reply.body, nullptr, false); }

test::HttpReply login(std::uint16_t port, const std::string& username, const std::string& password) {
  return http_call(port, "POST", "/v1/auth/login", json{{"password", password}, {"username", username}}.dump());
}

class DevgwBinary : public ::testing::Test {
 protected:
  // Port 0 lets the OS choose; the first stdout line must announce the address, and the port is
  // read from it.
  void start(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    process = std::make_unique<DevgwProcess>(args);
    const std::string line = process->first_line();
    ASSERT_TRUE(std::regex_match(line, std::regex("devgw listening on http://127\\.0\\.0\\.1:[0-9]+"))) << line;
    port = process->port();
  }
  void TearDown() override {
    if (process) {
      // Each started gateway must exit with code 0 on SIGTERM; this check runs after every test
      // body.
      EXPECT_EQ(process->stop(SIGTERM), 0);
    }
  }
  std::unique_ptr<DevgwProcess> process;
  std::uint16_t port = 0;
};

TEST_F(DevgwBinary, LoginStatusGuardAndLogout) {
  start({});
  auto status = http_call(port, "GET", "/v1/auth/status");
  ASSERT_EQ(status.status, 200u) << status.error;
  // With login required and no token, status reports required true and a null user.
  EXPECT_EQ(body_json(status), (json{{"required", true}, {"user", nullptr}}));

  auto wrong = login(port, "demo", "nope");
  EXPECT_EQ(wrong.status, 401u);
  EXPECT_EQ(body_json(wrong), (json{{"detail", {{"error", "bad_credentials"}, {"reason", "用户名或密码不对。"}}}}));

  auto unguarded = http_call(port, "GET", "/v1/interviews");
  EXPECT_EQ(unguarded.status, 401u);
  // The guard runs before routing: an unrouted /v1/ path still answers 401 without a token.
  EXPECT_EQ(body_json(unguarded), kAuthRequired);

  const auto before = unix_now();
  auto ok = login(port, "demo", "demo123");
  ASSERT_EQ(ok.status, 200u) << ok.body;
  EXPECT_EQ(ok.headers["content-type"], "application/json");
  json reply = body_json(ok);
  ASSERT_TRUE(reply.is_object()) << ok.body;
  const std::string token = reply.value("token", "");
  // Tokens are 32 lowercase hex characters.
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
  ASSERT_TRUE(reply["expires_at"].is_number_integer());
  const auto expires_at = reply["expires_at"].get<std::int64_t>();
  // expires_at must be 8 hours after login, bounded by the clock read before the call and read
  // again after it.
  EXPECT_GE(expires_at, before + 8 * 3600);
  EXPECT_LE(expires_at, unix_now() + 8 * 3600);
  EXPECT_EQ(reply["user"], (json{{"username", "demo"}, {"display_name", "演示用户"}, {"expires_at", expires_at}}));
  // Each login gets its own token.
  EXPECT_NE(body_json(login(port, "demo", "demo123")).value("token", ""), token);

  const std::vector<std::pair<std::string, std::string>> bearer{{"Authorization", "Bearer " + token}};
  auto guarded = http_call(port, "GET", "/v1/interviews", "", bearer);
  // A valid token passes the guard, and the missing route then gives an empty 404.
  EXPECT_EQ(guarded.status, 404u);
  EXPECT_EQ(guarded.body, "");
  EXPECT_EQ(http_call(port, "GET", "/v1/interviews", "", {{"Authorization", "Bearer 0000"}}).status, 401u);
  EXPECT_EQ(http_call(port, "GET", "/elsewhere").status, 404u);  // outside /v1/: no guard, no route

  auto logout = http_call(port, "POST", "/v1/auth/logout", "", bearer);
  EXPECT_EQ(logout.status, 200u);
  EXPECT_EQ(body_json(logout), (json{{"revoked", true}}));
  auto after = http_call(port, "GET", "/v1/interviews", "", bearer);
  EXPECT_EQ(after.status, 401u);
  EXPECT_EQ(body_json(after), kAuthRequired);
  // After logout the token is unknown, so a second logout is stopped by the guard with 401.
  EXPECT_EQ(http_call(port, "POST", "/v1/auth/logout", "", bearer).status, 401u);  // already revoked
}

TEST_F(DevgwBinary, MalformedLoginRequestIsA400) {
  start({});
  // Non-JSON, a non-object, a missing password and a non-string username must all give 400
  // bad_request.
  for (const std::string body : {"not json", "[]", R"({"username":"demo"})", R"({"username":1,"password":"x"})"}) {
    auto reply = http_call(port, "POST", "/v1/auth/login", body);
    EXPECT_EQ(reply.status, 400u) << body;
    EXPECT_EQ(body_json(reply)["detail"]["error"], "bad_request") << body;
  }
}

TEST_F(DevgwBinary, NoAuthOpensTheOtherPaths) {
  start({"--no-auth"});
  // With --no-auth, status reports required false, /v1/ paths skip the guard, and login still
  // works.
  EXPECT_EQ(body_json(http_call(port, "GET", "/v1/auth/status")), (json{{"required", false}, {"user", nullptr}}));
  auto open = http_call(port, "GET", "/v1/interviews");
  EXPECT_EQ(open.status, 404u);
  EXPECT_EQ(open.body, "");
  EXPECT_EQ(login(port, "demo", "demo123").status, 200u);
}

TEST_F(DevgwBinary, AccountsComeFromTheConfigFile) {
  const auto path = std::filesystem::temp_directory_path() / ("devgw-accounts-" + std::to_string(::getpid()) + ".json");
  // The config file replaces the built-in accounts, so the demo login must fail.
  std::ofstream(path) << R"({"accounts":[{"username":"lin","password":"pw-1","display_name":"林"}]})";
  start({"--config", path.string()});
  // The file is deleted right after start, and logins still work, so accounts are read only at
  // startup.
  std::filesystem::remove(path);
  EXPECT_EQ(login(port, "demo", "demo123").status, 401u);
  auto ok = login(port, "lin", "pw-1");
  ASSERT_EQ(ok.status, 200u);
  EXPECT_EQ(body_json(ok)["user"]["display_name"], "林");
}

TEST_F(DevgwBinary, ShippedDemoConfigHasTheDemoAccount) {
  start({"--config", ORV_DEVGW_DEMO_CONFIG});
  auto ok = login(port, "demo", "demo123");
  ASSERT_EQ(ok.status, 200u);
  EXPECT_EQ(body_json(ok)["user"]["display_name"], "演示用户");
}

TEST_F(DevgwBinary, CtrlCEndsItCleanly) {
  start({});
  EXPECT_EQ(process->stop(SIGINT), 0);
  // stop already reaped the child, so TearDown would get nullopt instead of 0; resetting the
  // process skips that check.
  process.reset();
}

TEST(DevgwBinaryArgs, BadArgumentsAndConfigsExitWithAMessage) {
  const auto bad_json = std::filesystem::temp_directory_path() / ("devgw-bad-" + std::to_string(::getpid()) + ".json");
  std::ofstream(bad_json) << R"({"accounts":[{"username":"x"}]})";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each bad argument or config must exit with code 2, print the message on stderr and print
  // nothing on stdout; accounts are numbered from 1 in messages.
  const Case cases[] = {
      {{"--port", "abc"}, "--port: not a port number: abc"},
      {{"--port", "70000"}, "--port: not a port number: 70000"},
      {{"--port"}, "--port needs a number"},
      {{"--verbose"}, "unknown argument: --verbose"},
      {{"--config", "/nonexistent/accounts.json"}, "/nonexistent/accounts.json: cannot read"},
      {{"--config", bad_json.string()}, "account 1 needs \"username\" and \"password\" strings"},
  };
  for (const auto& c : cases) {
    auto run = orv::test::run_exe(ORV_DEVGW_EXE, c.args);
    EXPECT_EQ(run.exit_code, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  std::filesystem::remove(bad_json);
}

}  // namespace
}  // namespace orv::devgw
