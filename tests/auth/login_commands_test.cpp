// auth_login, auth_logout and auth_status end to end against devgw.

#include <gtest/gtest.h>

#include "auth/login_commands.hpp"
#include "gateway/rest.hpp"
#include "gateway_rest/rest_test_support.hpp"
#include "json/json.hpp"

namespace orv::auth {
namespace {

using gateway::AuthSession;
using test::run_task;

// Expected reason for a 404 from either login or status; both the login failure table and the
// status table check against this same text.
const std::string kNoRoute = "这个网关没有登录接口（多半比桌面端旧），重启最新的网关。";

// Unparsable text becomes the string value "not JSON", so a comparison with an expected object
// fails with a readable value instead of stopping the test.
json::Value parse(const JsonText& t) { return json::parse(t.text).value_or(json::Value("not JSON")); }

// The error object of a failed command.
json::Value error_of(const CommandResult& r) {
  // A success becomes a string value carrying its answer text, so an EXPECT_EQ against an error
  // object fails and prints what actually came back.
  if (r.ok()) return json::Value("succeeded: " + r.value().text);
  return parse(r.error());
}

// Status 0 is what the tests below expect when no HTTP reply was received at all: an unreachable
// gateway or a configuration error.
json::Value gw_error(const std::string& code, const std::string& reason, unsigned status) {
  return json::Value{{"code", code}, {"reason", reason}, {"status", status}};
}

// Each test gets its own devgw server and a TestGateway aimed at its base URL; the helpers run one
// command to completion with run_task and return its result.
class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    server = test::start_devgw();
    // A fatal failure in SetUp makes gtest skip the test body, so no test dereferences a null
    // server.
    ASSERT_TRUE(server);
    // gw is optional because the gateway can only be built once the server's base URL is known.
    gw.emplace(test::endpoint_at(server->base_url()));
  }
  // The loops below call this again for the same method and path with a new status and body, and
  // rely on the latest call taking effect.
  void reply(const std::string& method, const std::string& path, unsigned status, const std::string& body) {
    server->route(method, path, [status, body](const devgw::Request&) { return devgw::Response::json(status, body); });
  }
  // The defaults are the credentials whose request body the success test checks in the journal.
  CommandResult login(const std::string& user = "ming", const std::string& password = "p@ss") {
    return run_task(auth_login(gw->context(), user, password));
  }
  CommandResult logout() { return run_task(auth_logout(gw->context())); }
  CommandResult status() { return run_task(auth_status(gw->context())); }

  std::unique_ptr<devgw::Server> server;
  std::optional<test::TestGateway> gw;
};

TEST_F(Login, SuccessStoresTheLoginAndAnswersUserAndExpiry) {
  reply("POST", "/v1/auth/login", 200,
        R"({"token":"tok-1","user":{"username":"ming"},"expires_at":1765870000,"extra":true})");
  // A session is stored before the call to show that login replaces it and that the stored token
  // is not sent with the login request.
  gw->store.replace(AuthSession{"older", nullptr});

  CommandResult r = login("ming", "p@ss");

  ASSERT_TRUE(r.ok()) << r.error().text;
  // The answer keeps only expires_at and user; the token and the unknown "extra" field are left
  // out, and keys appear in alphabetical order.
  EXPECT_EQ(r.value().text, R"({"expires_at":1765870000,"user":{"username":"ming"}})");
  EXPECT_EQ(gw->store.token(), "tok-1");
  EXPECT_EQ(gw->store.user(), json::Value({{"username", "ming"}}));
  const auto journal = server->journal();
  ASSERT_EQ(journal.size(), 1u);
  // The credentials go out as a JSON body whose keys are also in alphabetical order.
  EXPECT_EQ(journal[0].body, R"({"password":"p@ss","username":"ming"})");
  EXPECT_EQ(journal[0].headers.at("content-type"), "application/json");
  EXPECT_FALSE(journal[0].headers.contains("authorization"));  // also while a login is stored
}

TEST_F(Login, ReplyWithoutUserOrExpiryAnswersNulls) {
  reply("POST", "/v1/auth/login", 200, R"({"token":"tok"})");
  CommandResult r = login();
  ASSERT_TRUE(r.ok()) << r.error().text;
  // Missing user and expiry are not an error; both answer null, and the store keeps a null user.
  EXPECT_EQ(r.value().text, R"({"expires_at":null,"user":null})");
  EXPECT_EQ(gw->store.user(), json::Value(nullptr));
  EXPECT_EQ(gw->store.token(), "tok");
}

TEST_F(Login, TokenThatIsMissingOrUnsafeIsRefusedAndTheEarlierLoginStays) {
  const std::string no_token = "登录响应里没有凭据。";
  struct Case {
    const char* name;
    std::string body;
  };
  // Each case puts a non-empty string token out of reach: absent, empty, wrong type, a non-object
  // body, or a control character. CR/LF, NUL and DEL would corrupt a header value once the token
  // is sent as "Bearer <token>", which logout does.
  const std::vector<Case> cases{
      {"missing", R"({"user":{}})"},
      {"empty", R"({"token":""})"},
      {"a number", R"({"token":42})"},
      {"not an object", R"(["tok"])"},
      {"line break", R"({"token":"a\r\nx-injected: 1"})"},
      {"NUL", R"({"token":"a\u0000b"})"},
      {"DEL", R"({"token":"a\u007fb"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Re-stored on every iteration so each case starts from the same earlier login.
    gw->store.replace(AuthSession{"earlier", json::Value("u")});
    reply("POST", "/v1/auth/login", 200, c.body);
    // Every refusal shares the bad_body code and the reason no_token, and reports the reply's HTTP
    // status 200.
    EXPECT_EQ(error_of(login()), gw_error("bad_body", no_token, 200));
    EXPECT_EQ(gw->store.token(), "earlier");
  }
  // A tab is fine inside a header value.
  reply("POST", "/v1/auth/login", 200, R"({"token":"a\tb"})");
  // A tab is the one control character the login accepts in a token.
  EXPECT_TRUE(login().ok());
  EXPECT_EQ(gw->store.token(), "a\tb");
}

TEST_F(Login, FailedRepliesMapToTheirOwnTexts) {
  struct Case {
    const char* name;
    unsigned status;
    std::string body;
    json::Value error;
  };
  // The gateway's own detail.error and detail.reason pass through unchanged, even when empty. A
  // detail that is not an object falls back to the generic http_error text. A bare 404 becomes
  // no_route.
  const std::vector<Case> cases{
      {"2xx empty body", 200, "", gw_error("bad_body", "登录响应不是 JSON。", 200)},
      {"2xx not JSON", 201, "ok", gw_error("bad_body", "登录响应不是 JSON。", 201)},
      {"gateway's own code", 401, R"({"detail":{"error":"bad_credentials","reason":"用户名或密码不对"}})",
       gw_error("bad_credentials", "用户名或密码不对", 401)},
      {"auth_ code is no login loss", 401, R"({"detail":{"error":"auth_unavailable","reason":"认证服务不可用"}})",
       gw_error("auth_unavailable", "认证服务不可用", 401)},
      {"detail with empty texts", 429, R"({"detail":{"error":"","reason":""}})", gw_error("", "", 429)},
      {"404 bare", 404, "", gw_error("no_route", kNoRoute, 404)},
      {"500 without detail", 500, R"({"detail":"x"})", gw_error("http_error", "网关回了 HTTP 500。", 500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gw->store.replace(AuthSession{"earlier", nullptr});
    reply("POST", "/v1/auth/login", c.status, c.body);
    EXPECT_EQ(error_of(login()), c.error);
    EXPECT_EQ(gw->store.token(), "earlier");
  }
  // No application events at all: none of these failures, including the 401 cases, is treated as a
  // lost login.
  EXPECT_TRUE(gw->app->events().empty());
}

TEST_F(Login, UnreachableGatewayNamesTheBaseUrl) {
  // refused_port gives a port that nothing listens on, so the connection is refused. Both login
  // and status then name this base URL in their reason, with status 0.
  const std::string base = "http://127.0.0.1:" + std::to_string(test::refused_port());
  test::TestGateway down(test::endpoint_at(base));
  CommandResult r = run_task(auth_login(down.context(), "u", "p"));
  EXPECT_EQ(error_of(r), gw_error("unreachable", "连不上网关 " + base + "。先确认网关已启动、地址正确。", 0));
  CommandResult s = run_task(auth_status(down.context()));
  EXPECT_EQ(error_of(s), gw_error("unreachable", "连不上网关 " + base + "。先确认网关已启动、地址正确。", 0));
}

TEST_F(Login, ConfigurationErrorComesFirst) {
  // The gateway is built from a configuration error. Login and status return that error before any
  // request is made. Logout still succeeds locally by clearing the stored token, and answers
  // revoked false because nothing could be revoked.
  test::TestGateway bad(err(gateway::GatewayConfigError{"网关地址缺主机名（GW_URL）。", "bad_gateway_url"}));
  const json::Value expected = gw_error("bad_gateway_url", "网关地址缺主机名（GW_URL）。", 0);
  EXPECT_EQ(error_of(run_task(auth_login(bad.context(), "u", "p"))), expected);
  EXPECT_EQ(error_of(run_task(auth_status(bad.context()))), expected);
  bad.store.replace(AuthSession{"tok", nullptr});
  CommandResult out = run_task(auth_logout(bad.context()));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value().text, R"({"revoked":false})");
  EXPECT_EQ(bad.store.token(), std::nullopt);
}

TEST(AuthTransportError, TimeoutAndTlsTexts) {
  gateway::TransportError timeout;
  timeout.kind = gateway::TransportErrorKind::timeout;
  // A timeout maps to client_timeout.
  EXPECT_EQ(auth_transport_error(timeout, "https://gw").reason, "等了 15s 网关没有回应。");
  EXPECT_EQ(auth_transport_error(timeout, "https://gw").code, "client_timeout");

  gateway::TransportError tls;
  tls.kind = gateway::TransportErrorKind::tls_certificate;
  tls.detail = "certificate has expired";
  // A TLS certificate failure maps to tls_failed, with the detail and the URL inside the reason.
  const gateway::GwError e = auth_transport_error(tls, "https://gw");
  EXPECT_EQ(e.code, "tls_failed");
  // rfind with position 0 checks only the prefix, so the reason may carry more text after it.
  EXPECT_EQ(e.reason.rfind("网关的证书不被信任（certificate has expired）：https://gw。连接已拒绝", 0), 0u);
  EXPECT_EQ(e.status, 0);
}

TEST_F(Login, LogoutRevokesWithTheOldToken) {
  // The reply body is not JSON, yet the result is revoked true, so logout does not read the body
  // of a 2xx reply.
  reply("POST", "/v1/auth/logout", 200, "not even JSON");
  gw->store.replace(AuthSession{"tok-9", nullptr});
  CommandResult r = logout();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().text, R"({"revoked":true})");
  EXPECT_EQ(gw->store.token(), std::nullopt);
  const auto journal = server->journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].method, "POST");
  EXPECT_EQ(journal[0].path, "/v1/auth/logout");
  // The revoke call carries the token that was stored before logout cleared it, and it has an
  // empty body.
  EXPECT_EQ(journal[0].headers.at("authorization"), "Bearer tok-9");
  EXPECT_EQ(journal[0].body, "");
}

// With no stored login there is nothing to revoke: no request is sent, and the answer is revoked
// false.
TEST_F(Login, LogoutWithoutLoginSendsNothing) {
  CommandResult r = logout();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().text, R"({"revoked":false})");
  EXPECT_TRUE(server->journal().empty());
}

// Logout always succeeds locally. A 404, or a gateway that cannot be reached, only turns revoked
// to false. The token, and the stored user, are cleared either way.
TEST_F(Login, LogoutWhoseCallFailsStillLogsOut) {
  reply("POST", "/v1/auth/logout", 404, "");
  gw->store.replace(AuthSession{"tok", nullptr});
  CommandResult refused = logout();
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused.value().text, R"({"revoked":false})");
  EXPECT_EQ(gw->store.token(), std::nullopt);

  const std::string base = "http://127.0.0.1:" + std::to_string(test::refused_port());
  test::TestGateway down(test::endpoint_at(base));
  down.store.replace(AuthSession{"tok", json::Value{{"username", "ming"}}});
  CommandResult r = run_task(auth_logout(down.context()));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().text, R"({"revoked":false})");
  EXPECT_EQ(down.store.token(), std::nullopt);
  EXPECT_EQ(down.store.user(), json::Value(nullptr));
}

TEST_F(Login, StatusSetsTheStoredUserAndSendsNoToken) {
  // The gateway reports its own user here, but status answers null. The user field comes from the
  // locally stored login, not from the gateway.
  reply("GET", "/v1/auth/status", 200, R"({"required":true,"user":{"username":"gateway's"}})");
  CommandResult before = status();
  ASSERT_TRUE(before.ok()) << before.error().text;
  EXPECT_EQ(before.value().text, R"({"required":true,"user":null})");

  reply("POST", "/v1/auth/login", 200, R"({"token":"tok","user":{"username":"ming"}})");
  ASSERT_TRUE(login().ok());
  CommandResult after = status();
  ASSERT_TRUE(after.ok()) << after.error().text;
  EXPECT_EQ(after.value().text, R"({"required":true,"user":{"username":"ming"}})");
  // Neither the two status calls nor the login between them carries an authorization header.
  for (const auto& request : server->journal()) EXPECT_FALSE(request.headers.contains("authorization"));
}

TEST_F(Login, StatusRepliesOfOtherShapes) {
  struct Case {
    const char* name;
    unsigned status;
    std::string body;
    std::optional<std::string> answer;
    json::Value error;
  };
  const std::string not_json = "网关的认证状态不是 JSON。";
  // A "null" body is accepted and answers only user null, with no required field. An array, a
  // number or non-JSON is bad_body with the status text; error replies map as they do for login.
  const std::vector<Case> cases{
      {"null", 200, "null", R"({"user":null})", {}},
      {"array", 200, "[]", std::nullopt, gw_error("bad_body", not_json, 200)},
      {"number", 200, "3", std::nullopt, gw_error("bad_body", not_json, 200)},
      {"not JSON", 203, "<", std::nullopt, gw_error("bad_body", not_json, 203)},
      {"401 auth_", 401, R"({"detail":{"error":"auth_expired","reason":"过期"}})", std::nullopt,
       gw_error("auth_expired", "过期", 401)},
      {"404", 404, "", std::nullopt, gw_error("no_route", kNoRoute, 404)},
      {"502", 502, "", std::nullopt, gw_error("http_error", "网关回了 HTTP 502。", 502)},
  };
  // A token is stored once before the loop, so the checks after it show that no status reply,
  // including the 401, clears it.
  gw->store.replace(AuthSession{"tok", nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reply("GET", "/v1/auth/status", c.status, c.body);
    CommandResult r = status();
    if (c.answer) {
      ASSERT_TRUE(r.ok()) << r.error().text;
      EXPECT_EQ(r.value().text, *c.answer);
    } else {
      EXPECT_EQ(error_of(r), c.error);
    }
  }
  // Never a login loss: the store and the events are untouched.
  EXPECT_EQ(gw->store.token(), "tok");
  EXPECT_TRUE(gw->app->events().empty());
}

}  // namespace
}  // namespace orv::auth
