/*
 * Tests the pure helpers behind lookups: parsing of the timeout, delay and fixture variables,
 * reason truncation, form encoding and request-URL building, and the key order of error JSON.
 */
#include <gtest/gtest.h>

#include "cards/card_error.hpp"
#include "cards/card_query.hpp"
#include "cards/card_settings.hpp"

namespace orv::cards {
namespace {

TEST(CardSettings, TimeoutAndDelayParsing) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t timeout_s;
    std::uint64_t delay_ms;
  };
  // Both variables get the same value. Surrounding whitespace and a single leading '+' are
  // accepted, while zero, empty, signs other than one '+', letters or suffixes fall back to 20 s
  // and 0 ms. 18446744073709551615 (the uint64 maximum) parses, but one more overflows and falls
  // back.
  const Case cases[] = {
      {std::nullopt, 20, 0}, {"", 20, 0},       {"0", 20, 0},         {"5", 5, 5},
      {" +1500 ", 1500, 1500}, {"-3", 20, 0},    {"abc", 20, 0},       {"+", 20, 0},
      {"++3", 20, 0},        {"3s", 20, 0},     {"18446744073709551616", 20, 0},
      {"18446744073709551615", 18446744073709551615u, 18446744073709551615u},
  };
  for (const auto& c : cases) {
    platform::MapEnv env;
    if (c.value) {
      env.set("GW_CARD_TIMEOUT_S", *c.value);
      env.set("GW_CARD_DELAY_MS", *c.value);
    }
    SCOPED_TRACE(c.value ? *c.value : "<unset>");
    EXPECT_EQ(card_timeout_s(env), c.timeout_s);
    EXPECT_EQ(card_delay_ms(env), c.delay_ms);
  }
}

// Whitespace-only counts as unset, but a non-blank value is returned untrimmed, leading space
// included.
TEST(CardSettings, FixtureBlankCountsAsUnsetAndIsUsedUntrimmed) {
  platform::MapEnv env;
  EXPECT_FALSE(card_fixture_path(env));
  env.set("GW_CARD_FIXTURE", " \t ");
  EXPECT_FALSE(card_fixture_path(env));
  env.set("GW_CARD_FIXTURE", " cards.json");
  EXPECT_EQ(card_fixture_path(env), " cards.json");
}

// The limit counts characters, not bytes: 200 copies of a three-byte character (600 bytes) stay
// whole, while the 201st character cuts the text to 200 characters plus an ellipsis; whitespace is
// trimmed first.
TEST(TruncateReason, TrimsAndCutsAtTwoHundredCharacters) {
  EXPECT_EQ(truncate_reason("  short \n"), "short");
  std::string two_hundred;
  for (int i = 0; i < 200; ++i) two_hundred += "字";
  EXPECT_EQ(truncate_reason(two_hundred), two_hundred);
  EXPECT_EQ(truncate_reason(two_hundred + "多"), two_hundred + "…");
  EXPECT_EQ(truncate_reason(std::string(300, 'x')), std::string(200, 'x') + "…");
}

TEST(CardQuery, FormEncodedTerm) {
  // Trace: ' ' becomes '+', '&', '=' and '/' become %26, %3D and %2F, é becomes its two UTF-8
  // bytes, '*', '-', '.' and '_' stay, and '~' is encoded as %7E.
  EXPECT_EQ(form_encode("a b&c=d/é*-._~"), "a+b%26c%3Dd%2F%C3%A9*-._%7E");
  auto url = card_request_url("http://127.0.0.1:8000/v1/card", "向量 数据库&RAG");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "http://127.0.0.1:8000/v1/card?term=%E5%90%91%E9%87%8F+%E6%95%B0%E6%8D%AE%E5%BA%93%26RAG");
  // An unclosed IPv6 bracket makes the base URL unparsable, so no request URL is produced.
  EXPECT_FALSE(card_request_url("http://[::1/v1/card", "x"));
}

TEST(CardError, ObjectKeysInSortedOrder) {
  // Keys come out alphabetically, whatever order the fields are built in.
  EXPECT_EQ(json::write(card_error_json({"not_found", "没有", "", 404})),
            R"({"kind":"not_found","origin":"","reason":"没有","status":404})");
}

}  // namespace
}  // namespace orv::cards
