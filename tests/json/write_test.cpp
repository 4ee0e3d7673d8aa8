/*
 * Tests write on Value and on Record. A Value writes object keys sorted bytewise, while a Record
 * keeps insertion order. Also covered: compact output, extreme integers, string escaping with
 * repair of invalid UTF-8 to U+FFFD, key collisions after repair, kinds with no JSON form written
 * as null, and nesting 100000 deep written in full.
 */
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace orv::json {
namespace {

using namespace std::string_literals;

// The UTF-8 encoding of U+FFFD, the replacement character that invalid input repairs to.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Write, CompactDocument) {
  // Keys are sorted at every level, so the inner z,a is written as a,z.
  const Value v = {{"t", "down"},
                   {"list", {1, -2, true, false, nullptr, "x", Value::array(), Value::object()}},
                   {"nested", {{"k", {{"z", 1}, {"a", 2}}}}}};
  EXPECT_EQ(write(v),
            R"({"list":[1,-2,true,false,null,"x",[],{}],"nested":{"k":{"a":2,"z":1}},"t":"down"})");
}

TEST(Write, Integers) {
  // The lowest int64 and the highest uint64 are written exactly, without going through a double.
  EXPECT_EQ(write(Value{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(),
                        0, -1, 1200}),
            "[-9223372036854775808,18446744073709551615,0,-1,1200]");
}

TEST(Write, ValueKeysSortedBytewise) {
  // The order is plain byte order, not locale order: "" < "A" (41) < "a" (61) < "b" < "z" < C3 A9
  // < E4 B8 AD.
  const Value v = {{"b", 1}, {"\xE4\xB8\xAD", 5}, {"a", 2}, {"\xC3\xA9", 3}, {"z", 4}, {"A", 6}, {"", 0}};
  EXPECT_EQ(write(v), "{\"\":0,\"A\":6,\"a\":2,\"b\":1,\"z\":4,\"\xC3\xA9\":3,\"\xE4\xB8\xAD\":5}");
}

TEST(Write, RecordKeepsDeclaredOrder) {
  // Assigning through operator[] on a Record keeps the order of first insertion, and the nested
  // Record keeps its own z,a order.
  Record r;
  r["state"] = "up";
  r["detail"] = "";
  r["url"] = "ws://127.0.0.1:8000/v1/session";
  r["ts_ms"] = 1.0;
  r["hint"] = "";
  r["inner"] = Record{{"z", 1}, {"a", 2}};
  EXPECT_EQ(write(r),
            R"({"state":"up","detail":"","url":"ws://127.0.0.1:8000/v1/session","ts_ms":1.0,"hint":"","inner":{"z":1,"a":2}})");
}

struct StringCase {
  std::string in;
  std::string out;  // without the quotes
};

TEST(Write, StringEscapesAndUtf8Repair) {
  const StringCase cases[] = {
      {"plain", "plain"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"\x01\x1f\x0b", "\\u0001\\u001f\\u000b"},
      {"a\0b"s, "a\\u0000b"},
      {"/\x7f", "/\x7f"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // Chinese stays raw
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // outside the BMP
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                  // U+10FFFF
      {"\xEF\xBF\xBD", kFffd},
      // Each maximal invalid subpart becomes one U+FFFD.
      {"\xFF", kFffd},
      {"\x80", kFffd},
      {"a\xC3", "a" + kFffd},                                // truncated at the end
      {"\xE4\xB8", kFffd},
      {"\xE4\xB8" "a", kFffd + "a"},
      {"\xF0\x9F\x98", kFffd},
      {"\xF0\x9F\x98" "A", kFffd + "A"},
      {"\xC3\xC3\xA9", kFffd + "\xC3\xA9"},
      {"\xC0\xAF", kFffd + kFffd},                           // overlong
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},               // overlong
      {"\xF0\x80\x80\x80", kFffd + kFffd + kFffd + kFffd},   // overlong
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},               // surrogate U+D800
      {"\xED\xBF\xBF", kFffd + kFffd + kFffd},               // surrogate U+DFFF
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},   // above U+10FFFF
      {"\xF5\x80", kFffd + kFffd},
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
      {"\n\xFF\"", "\\n" + kFffd + "\\\""},
  };
  // Each string is checked both as a value and as an object key, and both must be repaired the
  // same way.
  for (const StringCase& c : cases) {
    EXPECT_EQ(write(Value(c.in)), "\"" + c.out + "\"") << "input " << testing::PrintToString(c.in);
    EXPECT_EQ(write(Value{{c.in, 1}}), "{\"" + c.out + "\":1}") << "key " << testing::PrintToString(c.in);
  }
}

TEST(Write, RepairedKeysStaySortedAndUnique) {
  // Map order is EF BF BE < FF; written, the FF key becomes EF BF BD and must come first.
  EXPECT_EQ(write(Value{{"\xEF\xBF\xBE", 2}, {"\xFF", 1}}),
            "{\"" + kFffd + "\":1,\"\xEF\xBF\xBE\":2}");
  // Two keys that repair to the same text: the first in map order is kept.
  EXPECT_EQ(write(Value{{"\xFF", 1}, {"\xFE", 2}, {"a", 3}}), "{\"a\":3,\"" + kFffd + "\":2}");
  // A record keeps its order and the first of equal keys.
  EXPECT_EQ(write(Record{{"\xFF", 1}, {"b", 2}, {"\xFE", 3}}), "{\"" + kFffd + "\":1,\"b\":2}");
}

TEST(Write, ValuesWithoutJsonFormAreNull) {
  // Discarded and binary values have no JSON form and are written as null, also when nested in
  // arrays or objects, with a binary subtype (7), or in a Record.
  const Value discarded(Value::value_t::discarded);
  EXPECT_EQ(write(discarded), "null");
  EXPECT_EQ(write(Value::binary({1, 2, 3})), "null");
  Value v = Value::array();
  v.push_back(Value::binary({0xFF}));
  v.push_back(Value::object());
  v[1]["b"] = Value::binary({}, 7);
  EXPECT_EQ(write(v), R"([null,{"b":null}])");
  EXPECT_EQ(write(Record::binary({1})), "null");
}

// Builds the nesting in a loop by moving the current array into a new outer array, so depth 1 is a
// single empty array and no recursion is used.
template <class J>
J nested_arrays(int depth) {
  J v = J::array();
  for (int i = 1; i < depth; ++i) {
    J outer = J::array();
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

// Arrays 100000 deep in both Value and Record, and objects just as deep, must be written
// completely.
TEST(Write, DeepValuesAreWrittenInFull) {
  constexpr int kDepth = 100000;
  EXPECT_EQ(write(nested_arrays<Value>(kDepth)), std::string(kDepth, '[') + std::string(kDepth, ']'));
  EXPECT_EQ(write(nested_arrays<Record>(kDepth)), std::string(kDepth, '[') + std::string(kDepth, ']'));

  Value objects = 1;
  std::string expected = "1";
  for (int i = 0; i < kDepth; ++i) {
    Value outer = Value::object();
    outer["k"] = std::move(objects);
    objects = std::move(outer);
  }
  std::string want;
  // Each level adds {"k": (5 characters) and one closing brace, so 6 per level, plus 1 for the
  // innermost value.
  want.reserve(static_cast<std::size_t>(kDepth) * 6 + 1);
  for (int i = 0; i < kDepth; ++i) want += "{\"k\":";
  want += "1";
  want.append(kDepth, '}');
  EXPECT_EQ(write(objects), want);
}

}  // namespace
}  // namespace orv::json
