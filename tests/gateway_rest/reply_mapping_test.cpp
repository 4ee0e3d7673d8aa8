// Replies of a devgw gateway, through the whole request path, to their result and login loss.

#include <gtest/gtest.h>

#include "gateway/rest.hpp"
#include "gateway_rest/rest_test_support.hpp"
#include "json/json.hpp"

namespace orv::gateway {
namespace {

using namespace std::chrono_literals;
using test::run_task;

// Expected reason of a 404 whose body carries no detail; compared verbatim.
const std::string kNoRoute =
    "这个网关没有简历接口（POST /v1/resume/jobs 回了 404）。多半是网关版本比桌面端旧，重启一下最新的网关。";

// Builds a body whose detail object holds the error code and, only when reason is given, a reason
// field.
std::string auth_detail(const std::string& code, const std::optional<std::string>& reason) {
  json::Value detail{{"error", code}};
  if (reason) detail["reason"] = *reason;
  return json::write(json::Value{{"detail", detail}});
}

// Expected auth-lost event payload, compared as text against what the application handle recorded.
std::string lost(const std::string& code, bool had_session, const std::string& reason) {
  return json::write(json::Value{{"code", code}, {"had_session", had_session}, {"reason", reason}});
}

// One case: the status and body devgw answers with, the token in the store when the call starts
// and the one the route installs before replying, then the expected result, event and final token.
struct Row {
  const char* name;
  unsigned status;
  std::string body;
  std::optional<std::string> sent;    // stored when the call starts, so the call carries it
  std::optional<std::string> stored;  // stored when the gateway answers
  // The outcome: the success value as JSON text, or the error.
  std::optional<std::string> value;
  // Checked only when value is nullopt; success rows leave it default.
  GwError error;
  std::optional<std::string> event;         // the auth-lost payload, or none
  std::optional<std::string> stored_after;  // the token left in the store
};

// 2xx JSON is rewritten (keys sorted, invalid UTF-8 replaced), while empty, non-JSON or over-deep
// bodies are bad_body with status 0. Other statuses use detail.error and reason only when both are
// non-empty, else http_error, and a bare 404 is no_route. An auth-lost event fires only for a 401
// whose code starts with exactly "auth_" while the stored token still equals the one sent, both
// absent included; only that case empties the store.
std::vector<Row> rows() {
  // Two distinct tokens let a row tell a stale token from a fresh login.
  const auto T1 = std::optional<std::string>("tok-1");
  const auto T2 = std::optional<std::string>("tok-2");
  const std::nullopt_t none = std::nullopt;
  return {
      {"2xx object", 200, R"({"b":[1,2],"a":"x"})", T1, T1, R"({"a":"x","b":[1,2]})", {}, none, T1},
      {"2xx null", 201, "null", none, none, "null", {}, none, none},
      {"2xx empty array", 200, "[]", none, none, "[]", {}, none, none},
      {"2xx empty body", 200, "", none, none, none, {"bad_body", "网关回了 HTTP 200，但响应体不是 JSON。", 0}, none, none},
      {"2xx not JSON", 202, "<html>", none, none, none, {"bad_body", "网关回了 HTTP 202，但响应体不是 JSON。", 0}, none, none},
      {"2xx invalid UTF-8", 200, "{\"a\":\"x\xff\"}", none, none, "{\"a\":\"x\xEF\xBF\xBD\"}", {}, none, none},
      {"2xx nested past the cap", 200, std::string(100000, '[') + std::string(100000, ']'), none, none, none,
       {"bad_body", "网关回了 HTTP 200，但响应体不是 JSON。", 0}, none, none},
      {"500 with detail", 500, auth_detail("boom", "坏了"), none, none, none, {"boom", "坏了", 500}, none, none},
      {"500 detail with empty texts", 500, R"({"detail":{"error":"","reason":""}})", none, none, none,
       {"http_error", "网关回了 HTTP 500，没有可读的原因。", 500}, none, none},
      {"500 detail is a string", 500, R"({"detail":"boom"})", none, none, none,
       {"http_error", "网关回了 HTTP 500，没有可读的原因。", 500}, none, none},
      {"404 bare", 404, "", none, none, none, {"no_route", kNoRoute, 404}, none, none},
      {"404 with detail", 404, auth_detail("no_job", "没有这个任务"), none, none, none, {"no_job", "没有这个任务", 404},
       none, none},
      {"401 auth_ with the stored token", 401, auth_detail("auth_expired", "请重新登录"), T1, T1, none,
       {"auth_expired", "请重新登录", 401}, lost("auth_expired", true, "请重新登录"), none},
      {"401 auth_ without any token", 401, auth_detail("auth_required", std::nullopt), none, none, none,
       {"http_error", "网关回了 HTTP 401，没有可读的原因。", 401}, lost("auth_required", false, "登录已失效"), none},
      {"401 auth_ with an empty reason", 401, auth_detail("auth_x", ""), none, none, none,
       {"http_error", "网关回了 HTTP 401，没有可读的原因。", 401}, lost("auth_x", false, ""), none},
      {"401 auth_ after a new login", 401, auth_detail("auth_expired", "过期"), T1, T2, none,
       {"auth_expired", "过期", 401}, none, T2},
      {"401 auth_ after a logout", 401, auth_detail("auth_expired", "过期"), T1, none, none,
       {"auth_expired", "过期", 401}, none, none},
      {"401 auth_ while a login arrived", 401, auth_detail("auth_expired", "过期"), none, T1, none,
       {"auth_expired", "过期", 401}, none, T1},
      {"401 other letter case", 401, auth_detail("Auth_expired", "过期"), T1, T1, none,
       {"Auth_expired", "过期", 401}, none, T1},
      {"401 code shorter than auth_", 401, auth_detail("auth", "过期"), T1, T1, none, {"auth", "过期", 401}, none, T1},
      {"403 auth_", 403, auth_detail("auth_forbidden", "不许"), T1, T1, none, {"auth_forbidden", "不许", 403}, none, T1},
      {"401 not JSON", 401, "denied", T1, T1, none, {"http_error", "网关回了 HTTP 401，没有可读的原因。", 401}, none, T1},
  };
}

// Puts the row's token in the store, or empties it for nullopt; the username merely echoes the
// token.
void set_token(AuthSessionStore& store, const std::optional<std::string>& token) {
  if (token) {
    store.replace(AuthSession{*token, json::Value{{"username", *token}}});
  } else {
    (void)store.take();
  }
}

// One server serves every row: the route is re-registered per row, and counts taken before each
// call make each row check only the events and requests it caused.
TEST(ReplyMapping, EveryRowOfTheTable) {
  auto server = test::start_devgw();
  ASSERT_TRUE(server);
  test::TestGateway gw(test::endpoint_at(server->base_url()));

  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    set_token(gw.store, row.sent);
    // The handler runs while the call is in flight, after the sent token was read, so setting
    // stored here acts as a login or logout during the request.
    server->route("GET", "/v1/probe", [&](const devgw::Request&) {
      set_token(gw.store, row.stored);
      devgw::Response r = devgw::Response::json(row.status, row.body);
      return r;
    });
    // Snapshots so this row's checks ignore events and journal entries left by earlier rows.
    const std::size_t events_before = gw.app->events().size();
    const std::size_t requests_before = server->journal().size();

    GwResult result = run_task(gateway_get_json(gw.context(), "/v1/probe", 15));

    if (row.value) {
      ASSERT_TRUE(result.ok()) << result.error().code << " " << result.error().reason;
      EXPECT_EQ(json::write(result.value()), *row.value);
    } else {
      ASSERT_FALSE(result.ok()) << json::write(result.value());
      EXPECT_EQ(result.error().code, row.error.code);
      EXPECT_EQ(result.error().reason, row.error.reason);
      EXPECT_EQ(result.error().status, row.error.status);
    }
    const auto events = gw.app->events();
    // A row causes either no auth-lost event or exactly one.
    ASSERT_EQ(events.size(), events_before + (row.event ? 1 : 0));
    if (row.event) {
      EXPECT_EQ(events.back().name, "auth-lost");
      EXPECT_EQ(events.back().payload, *row.event);
    }
    EXPECT_EQ(gw.store.token(), row.stored_after);

    const auto journal = server->journal();
    // Exactly one request per row, so the client made no retry after an error status.
    ASSERT_EQ(journal.size(), requests_before + 1);
    const auto& headers = journal.back().headers;
    // The header carries the token held when the call started, not the one the handler installs.
    if (row.sent) {
      ASSERT_TRUE(headers.contains("authorization"));
      EXPECT_EQ(headers.at("authorization"), "Bearer " + *row.sent);
    } else {
      EXPECT_FALSE(headers.contains("authorization"));
    }
  }
}

// The 302 comes back as http_error with that status, and the journal shows /v1/target was never
// requested.
TEST(ReplyMapping, RedirectIsNotFollowed) {
  auto server = test::start_devgw();
  ASSERT_TRUE(server);
  server->route("GET", "/v1/moved", [](const devgw::Request&) {
    devgw::Response r;
    r.status = 302;
    r.headers.emplace_back("location", "/v1/target");
    return r;
  });
  server->route("GET", "/v1/target", [](const devgw::Request&) { return devgw::Response::json(200, "{}"); });
  test::TestGateway gw(test::endpoint_at(server->base_url()));

  GwResult result = run_task(gateway_get_json(gw.context(), "/v1/moved", 15));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "http_error");
  EXPECT_EQ(result.error().reason, "网关回了 HTTP 302，没有可读的原因。");
  EXPECT_EQ(result.error().status, 302);
  ASSERT_EQ(server->journal().size(), 1u);
  EXPECT_EQ(server->journal()[0].path, "/v1/moved");
}

// The handle getter returns nullptr, so no event can be recorded, yet the auth_ 401 must still
// empty the store.
TEST(ReplyMapping, LossBeforeAnyHandleStillEmptiesTheStore) {
  auto server = test::start_devgw();
  ASSERT_TRUE(server);
  server->route("GET", "/v1/probe", [](const devgw::Request&) {
    return devgw::Response::json(401, auth_detail("auth_expired", "过期"));
  });
  AuthSessionStore store;
  store.replace(AuthSession{"tok", nullptr});
  GatewayContext ctx = make_gateway_context(test::endpoint_at(server->base_url()), test::system_roots_only(),
                                            platform::MapEnv{}, store, [] { return nullptr; });

  GwResult result = run_task(gateway_get_json(ctx, "/v1/probe", 15));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "auth_expired");
  EXPECT_EQ(store.token(), std::nullopt);
}

// Both calls send "tok"; the first reply clears the store, so when the second arrives the stored
// token no longer matches what it sent and it neither emits nor removes again.
TEST(ReplyMapping, TwoRefusalsOfOneTokenRemoveItOnce) {
  auto server = test::start_devgw();
  ASSERT_TRUE(server);
  server->route("GET", "/v1/probe", [](const devgw::Request&) {
    devgw::Response r = devgw::Response::json(401, auth_detail("auth_expired", "过期"));
    r.delay_before_headers = 200ms;  // both calls have taken the token before either reply
    return r;
  });
  test::TestGateway gw(test::endpoint_at(server->base_url()));
  gw.store.replace(AuthSession{"tok", nullptr});

  std::vector<boost::asio::awaitable<GwResult>> calls;
  calls.push_back(gateway_get_json(gw.context(), "/v1/probe", 15));
  calls.push_back(gateway_get_json(gw.context(), "/v1/probe", 15));
  auto results = test::run_tasks(std::move(calls));
  const GwResult& first = results[0];
  const GwResult& second = results[1];

  // Both calls still return auth_expired; only the event and the removal happen once.
  EXPECT_EQ(first.error().code, "auth_expired");
  EXPECT_EQ(second.error().code, "auth_expired");
  const auto events = gw.app->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, lost("auth_expired", true, "过期"));
  EXPECT_EQ(gw.store.token(), std::nullopt);
}

}  // namespace
}  // namespace orv::gateway
