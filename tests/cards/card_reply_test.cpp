/*
 * Table-tests map_card_reply, the pure mapping from an HTTP status and body to either the parsed
 * card or a CardError. The cases cover 2xx success with any JSON value, a non-JSON 2xx, 404 with
 * and without detail.error, and how detail.error, detail.reason and detail.origin fill kind,
 * reason and origin when present, empty or of the wrong type.
 */
#include <gtest/gtest.h>

#include "cards/card_reply.hpp"

namespace orv::cards {
namespace {

TEST(CardReply, MappingTable) {
  const std::string long_body(300, 'y');
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<CardError> error;  // nothing: the body is the card
  };
  // Rules the table pins down: a 2xx with valid JSON is the card; without a non-empty detail.error
  // the kind is http_error, or no_route on 404, where a reason is ignored too; without a non-empty
  // reason the reason is the prefix plus the trimmed body; a detail that is not an object counts
  // as having neither.
  const std::vector<Case> cases = {
      {200, R"({"title":"RAG"})", std::nullopt},
      {204, "[1,2]", std::nullopt},
      {200, long_body,
       CardError{"bad_body", "知识卡片接口回了 HTTP 200，但响应体不是合法 JSON：" + std::string(200, 'y') + "…", "", 0}},
      {404, "", CardError{"no_route", std::string(kNoRouteReason), "", 404}},
      {404, R"({"detail":{"reason":"only a reason"}})", CardError{"no_route", std::string(kNoRouteReason), "", 404}},
      {404, R"({"detail":{"error":"card_missing","reason":"没有这张卡"}})", CardError{"card_missing", "没有这张卡", "", 404}},
      {500, R"({"detail":{"reason":"炸了"}})", CardError{"http_error", "炸了", "", 500}},
      {500, R"({"detail":{"error":"llm_down","origin":"llm"}})",
       CardError{"llm_down", "知识卡片接口回了 HTTP 500：{\"detail\":{\"error\":\"llm_down\",\"origin\":\"llm\"}}", "llm", 500}},
      {429, R"({"detail":{"error":"quota","reason":"额度用完","origin":"billing"}})",
       CardError{"quota", "额度用完", "billing", 429}},
      {502, " <html>bad gateway</html> ", CardError{"http_error", "知识卡片接口回了 HTTP 502：<html>bad gateway</html>", "", 502}},
      {500, R"({"detail":{"error":"","reason":""}})",
       CardError{"http_error", R"(知识卡片接口回了 HTTP 500：{"detail":{"error":"","reason":""}})", "", 500}},
      {500, R"({"detail":"plain text"})", CardError{"http_error", R"(知识卡片接口回了 HTTP 500：{"detail":"plain text"})", "", 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 60));
    // Each case is labeled by SCOPED_TRACE with its status and up to 60 bytes of its body, so a
    // failing row can be told apart from the others.
    auto r = map_card_reply(c.status, c.body);
    if (!c.error) {
      ASSERT_TRUE(r.ok());
      // The card is compared as a parsed value, not as text.
      EXPECT_EQ(*r, *json::parse(c.body));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.error);
    }
  }
}

TEST(CardReply, InvalidUtf8BodyIsQuotedWithReplacement) {
  auto r = map_card_reply(500, "bad \xff byte");
  ASSERT_FALSE(r.ok());
  // The 0xFF byte is not valid UTF-8, so the quoted body carries U+FFFD (bytes EF BF BD) in its
  // place.
  EXPECT_EQ(r.error().reason, "知识卡片接口回了 HTTP 500：bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace orv::cards
