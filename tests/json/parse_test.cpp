/*
 * Tests parse and parse_bytes: strict acceptance of standard JSON, round trips through write, a
 * list of texts that must be rejected, and a nesting limit of kMaxDepth counted across arrays and
 * objects together. It also covers rejecting huge nesting depths and random input that must never
 * throw.
 */
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace orv::json {
namespace {

using namespace std::string_literals;

TEST(Parse, ReadsJsonText) {
  const auto v = parse(" \t\r\n{\"a\":[1,2.5,\"x\\u4e2d\"],\"b\":null,\"c\":-3} \n");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)["a"][0], 1);
  EXPECT_EQ((*v)["a"][1], 2.5);
  EXPECT_EQ((*v)["a"][2], "x\xE4\xB8\xAD");
  EXPECT_TRUE((*v)["b"].is_null());
  EXPECT_EQ((*v)["c"], -3);
}

TEST(Parse, RoundTripsThroughWrite) {
  const std::string text = R"({"a":[1,-2,0.1,1765870000123.0,"\n\u0001\u4e2d"],"b":{"c":true,"d":null}})";
  const auto v = parse(text);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(write(*v), R"({"a":[1,-2,0.1,1765870000123.0,"\n\u0001)" "\xE4\xB8\xAD" R"("],"b":{"c":true,"d":null}})");
  EXPECT_EQ(parse(write(*v)), v);
}

TEST(Parse, RejectsWhatIsNotJson) {
  // Each text must be rejected. The `s` suffix keeps embedded NUL bytes in the std::string, which
  // a plain literal would cut off.
  const std::string bad[] = {
      "",
      "   ",
      "{",
      "[1,]",
      "{\"a\":1,}",
      "01",
      "1.",
      "NaN",
      "Infinity",
      "'a'",
      "{a:1}",
      "{\"a\":1} x",
      "1 2",
      "/*c*/1",
      "[1e400]",                 // out of range for a double
      "\"\xFF\"",                // invalid UTF-8 in a string
      "\"\xED\xA0\x80\"",        // encoded surrogate
      "\"\\ud800\"",             // lone surrogate escape
      "\"a\nb\"",                // raw control character
      "\xEF\xBB\xBF{}",          // byte order mark
      "{}\0"s,                   // NUL after the value (nlohmann stops reading there)
      "{}\0{"s,
      "[\"a\0\"]"s,              // raw NUL in a string
  };
  for (const std::string& text : bad) {
    EXPECT_FALSE(parse(text).has_value()) << testing::PrintToString(text);
  }
}

TEST(Parse, DepthLimit) {
  // arrays(n) nests n empty arrays, for a depth of n; exactly kMaxDepth passes and one more fails.
  const auto arrays = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse(arrays(kMaxDepth)).has_value());
  EXPECT_FALSE(parse(arrays(kMaxDepth + 1)).has_value());

  std::string objects;
  // Objects nested kMaxDepth deep pass on their own, but one array around them fails, so arrays
  // and objects count toward the same depth.
  for (std::size_t i = 0; i < kMaxDepth; ++i) objects += "{\"k\":";
  objects += "1" + std::string(kMaxDepth, '}');
  EXPECT_TRUE(parse(objects).has_value());
  EXPECT_FALSE(parse("[" + objects + "]").has_value());

  // Brackets inside strings (also after an escaped quote) do not count.
  const std::string in_string = "[\"\\\"" + std::string(1000, '[') + std::string(1000, '{') + "\"]";
  EXPECT_TRUE(parse(in_string).has_value());
}

TEST(Parse, HugeDepthIsRejectedWithoutRecursion) {
  // Unclosed, balanced and object-only nesting, each 100000 deep, must all be rejected and the
  // call must return normally.
  EXPECT_FALSE(parse(std::string(100000, '[')).has_value());
  EXPECT_FALSE(parse(std::string(100000, '[') + std::string(100000, ']')).has_value());
  EXPECT_FALSE(parse(std::string(100000, '{')).has_value());
}

TEST(Parse, Bytes) {
  const std::vector<std::uint8_t> good = {'[', '1', ',', '"', 0xE4, 0xB8, 0xAD, '"', ']'};
  const auto v = parse_bytes(good);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)[1], "\xE4\xB8\xAD");
  // 0xC3 starts a two-byte sequence that the closing quote cuts short, so the bytes are not valid
  // UTF-8.
  const std::vector<std::uint8_t> bad = {'"', 0xC3, '"'};
  EXPECT_FALSE(parse_bytes(bad).has_value());
}

TEST(Parse, ArbitraryBytesNeverThrow) {
  std::mt19937 rng(7);
  // The alphabet mixes JSON punctuation, digits, letters of true, false and null, escapes,
  // whitespace, one valid two-byte sequence and a lone 0xFF. Texts run from 0 to 64 characters,
  // and writing any value that parses must not throw either.
  const std::string alphabet = "[]{}\",:\\0123456789.eE+-tfnrul \t\n\xC3\xA9\xFF";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 64);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    const std::size_t n = length(rng);
    for (std::size_t k = 0; k < n; ++k) text.push_back(alphabet[pick(rng)]);
    EXPECT_NO_THROW({
      const auto v = parse(text);
      if (v) (void)write(*v);
    }) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace orv::json
