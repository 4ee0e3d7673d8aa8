/*
 * Tests the card lookup path end to end through CardRig. Each test sets a devgw reply, optionally
 * stores a login token, and runs rig.card. It then checks the CommandResult text, what the
 * gateway's journal received, the record handed to the sink, and any effect on the login store and
 * app events. Error answers are JSON objects with kind, origin, reason and status, and status 0
 * marks a failure that has no usable HTTP reply behind it.
 */
#include <gtest/gtest.h>

#include "card_rig.hpp"

namespace orv::cards {
namespace {

using testing::answer_json;
using testing::CardRig;

TEST(CardLookup, CardFromGatewayWithTokenAndFormEncodedTerm) {
  CardRig rig;
  // The gateway sends term before body, but the answer below lists body first, so the card comes
  // back re-serialized with sorted keys rather than passed through byte for byte.
  rig.serve(devgw::Response::json(200, R"({"term":"x","body":"卡片"})"));
  rig.store.replace(gateway::AuthSession{"tok-1", nullptr});
  CommandResult r = rig.card("向量 数据库&RAG", 42);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().text, R"({"body":"卡片","term":"x"})");

  auto journal = rig.server->journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].path, "/v1/card");
  // The space becomes '+', '&' becomes %26, and each UTF-8 byte of the non-ASCII characters is
  // percent-encoded, so the term cannot split the query into extra parameters.
  EXPECT_EQ(journal[0].query, "term=%E5%90%91%E9%87%8F+%E6%95%B0%E6%8D%AE%E5%BA%93%26RAG");
  EXPECT_EQ(journal[0].headers.at("authorization"), "Bearer tok-1");

  ASSERT_EQ(rig.records.size(), 1u);
  json::Value rec = rig.records[0];
  EXPECT_EQ(rec["t"], "card_lookup");
  EXPECT_EQ(rec["term"], "向量 数据库&RAG");
  EXPECT_EQ(rec["seq"], 42);
  // src is "http:" plus the card URL without its query string, so the looked-up term appears only
  // in the term field.
  EXPECT_EQ(rec["src"], "http:" + rig.server->base_url() + "/v1/card");
  EXPECT_EQ(rec["ok"], true);
  // On success the four error fields are present but null, and they count toward the 12 keys
  // checked below: t, term, seq, src, ok, the four err fields, delay_ms, took_ms and ts_ms.
  for (const char* k : {"err", "err_status", "err_kind", "err_origin"}) EXPECT_TRUE(rec[k].is_null()) << k;
  EXPECT_EQ(rec["delay_ms"], 0);
  EXPECT_GE(rec["took_ms"].get<double>(), 0.0);
  EXPECT_TRUE(rec["ts_ms"].is_number());
  EXPECT_EQ(rec.size(), 12u);
}

TEST(CardLookup, NoTokenNoAuthorizationHeader) {
  CardRig rig;
  // A literal JSON null is still a valid body, so it counts as a successful card.
  rig.serve(devgw::Response::json(200, "null"));
  CommandResult r = rig.card("x");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().text, "null");
  // With no stored token the header is left out entirely rather than sent empty.
  EXPECT_FALSE(rig.server->journal().at(0).headers.contains("authorization"));
}

TEST(CardLookup, RefusedGatewayErrorsKeyedAsTheErrorObject) {
  CardRig rig;
  // detail.error, detail.reason and detail.origin fill kind, reason and origin, and the HTTP
  // status is added as status.
  rig.serve(devgw::Response::json(403, R"({"detail":{"error":"forbidden_term","reason":"不让查","origin":"policy"}})"));
  CommandResult r = rig.card("x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, R"({"kind":"forbidden_term","origin":"policy","reason":"不让查","status":403})");
  EXPECT_EQ(rig.records.at(0)["err_origin"], "policy");
  EXPECT_EQ(rig.records.at(0)["err"], "不让查");

  // A bare 404 without detail.error means the route itself is absent, so the kind is no_route and
  // not an error code from the gateway.
  rig.server->route("GET", "/v1/card", [](const devgw::Request&) { return devgw::Response{404}; });
  EXPECT_EQ(answer_json(rig.card("x"))["kind"], "no_route");
}

TEST(CardLookup, AuthCodeOn401EndsTheLoginAndStillAnswers) {
  CardRig rig;
  rig.serve(devgw::Response::json(401, R"({"detail":{"error":"auth_expired","reason":"登录过期"}})"));
  rig.store.replace(gateway::AuthSession{"tok-old", nullptr});
  CommandResult r = rig.card("x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(answer_json(r), json::parse(R"({"kind":"auth_expired","origin":"","reason":"登录过期","status":401})"));
  // The auth_expired code clears the stored token and raises exactly one auth-lost event, yet the
  // caller still gets the error answer, with origin "" because the body had none.
  EXPECT_FALSE(rig.store.token());
  auto events = rig.app->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "auth-lost");
}

TEST(CardLookup, NonAuth401KeepsTheLogin) {
  CardRig rig;
  rig.serve(devgw::Response::json(401, R"({"detail":{"error":"denied","reason":"不行"}})"));
  rig.store.replace(gateway::AuthSession{"tok", nullptr});
  EXPECT_EQ(answer_json(rig.card("x"))["kind"], "denied");
  // Here the status is 401 as well, but the error code is not auth_expired, so the token and the
  // event list stay untouched: the code, not the status alone, decides whether the login ends.
  EXPECT_EQ(rig.store.token(), "tok");
  EXPECT_TRUE(rig.app->events().empty());
}

TEST(CardLookup, TokenWithControlBytesIsRefusedBeforeSending) {
  CardRig rig;
  rig.serve(devgw::Response::json(200, "{}"));
  // CR/LF inside the token would break the Authorization header into extra header lines, so the
  // lookup must fail with bad_token before any request is sent (journal empty).
  rig.store.replace(gateway::AuthSession{"tok\r\nx-injected: 1", nullptr});
  CommandResult r = rig.card("x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(answer_json(r), json::parse(R"({"kind":"bad_token","origin":"","reason":"凭据格式不对","status":0})"));
  EXPECT_TRUE(rig.server->journal().empty());
}

TEST(CardLookup, UnusableAddressOrTlsIsRefusedWithoutSending) {
  // No server is started, and the endpoint is replaced by a configuration error that must surface
  // as the answer's kind and reason.
  CardRig rig(false);
  rig.endpoint = err(gateway::GatewayConfigError{"网关地址不安全", "insecure_gateway"});
  CommandResult r = rig.card("x");
  EXPECT_EQ(answer_json(r), json::parse(R"({"kind":"insecure_gateway","origin":"","reason":"网关地址不安全","status":0})"));
  // A lookup refused before sending records src as "http:<refused>" because there is no URL to
  // name.
  EXPECT_EQ(rig.records.at(0)["src"], "http:<refused>");

  rig.endpoint = test::endpoint_at("http://127.0.0.1:1");
  rig.tls = err(std::string("GW_TLS_CA_FILE 读不了"));
  r = rig.card("x");
  EXPECT_EQ(answer_json(r)["kind"], "tls_config");
  EXPECT_EQ(answer_json(r)["reason"], "GW_TLS_CA_FILE 读不了");
  EXPECT_EQ(rig.records.at(1)["src"], "http:<refused>");
  // client_uses 0 shows that neither refusal reached the client getter, so the endpoint and TLS
  // checks run before the client is built.
  EXPECT_EQ(rig.client_uses, 0);
}

TEST(CardLookup, TransportFailureNamesTheCardUrl) {
  CardRig rig(false);
  // refused_port supplies a port that nothing listens on, so the connect itself fails.
  const std::string base = "http://127.0.0.1:" + std::to_string(test::refused_port());
  rig.endpoint = test::endpoint_at(base);
  CommandResult r = rig.card("x");
  json::Value e = answer_json(r);
  EXPECT_EQ(e["kind"], "transport");
  EXPECT_EQ(e["status"], 0);
  // The reason names the full card URL, then a full-width colon and the underlying transport
  // detail.
  EXPECT_TRUE(e["reason"].get<std::string>().starts_with("连不上知识卡片接口 " + base + "/v1/card：")) << e["reason"];
}

TEST(CardLookup, BodyCutAfterHeadersIsBadBody) {
  CardRig rig;
  devgw::Response reply = devgw::Response::json(200, std::string(2000, ' ') + "{}");
  // The headers promise the full 2002-byte body but only 10 bytes are sent, so reading the body
  // fails; status is 0 while the reason still cites HTTP 200.
  reply.cut_body_after = 10;
  rig.serve(reply);
  json::Value e = answer_json(rig.card("x"));
  EXPECT_EQ(e["kind"], "bad_body");
  EXPECT_EQ(e["status"], 0);
  EXPECT_TRUE(e["reason"].get<std::string>().starts_with("读不到知识卡片接口的响应体（HTTP 200）：")) << e["reason"];
}

TEST(CardLookup, NotJson2xxQuotesTheStartOfTheBody) {
  CardRig rig;
  rig.serve(devgw::Response{200, {{"content-type", "text/plain"}}, std::string(300, 'z')});
  json::Value e = answer_json(rig.card("x"));
  EXPECT_EQ(e["kind"], "bad_body");
  // A non-JSON 2xx body is quoted only up to 200 characters, followed by an ellipsis.
  EXPECT_EQ(e["reason"], "知识卡片接口回了 HTTP 200，但响应体不是合法 JSON：" + std::string(200, 'z') + "…");
}

}  // namespace
}  // namespace orv::cards
