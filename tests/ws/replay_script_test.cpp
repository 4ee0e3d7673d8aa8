// Replay script lines: what counts and how each key is read.

#include <gtest/gtest.h>

#include "ws/replay_script.hpp"

namespace orv::ws {
namespace {

using Kind = ReplayLine::Kind;

TEST(ReplayScript, LinesAndSkips) {
  // CRLF endings are accepted, blank and # lines are skipped, a down line without msg and a
  // non-object line are dropped, while msg:null and an object without t are kept.
  const std::string script =
      "{\"t\":\"down\",\"epoch\":2,\"msg\":{\"type\":\"partial\",\"seg\":1}}\r\n"
      "\n"
      "# a comment\n"
      "{\"t\":\"down\"}\n"           // no msg: left out entirely
      "[1,2]\n"
      "{\"t\":\"down\",\"recv_ms\":5,\"epoch\":0,\"msg\":null}\n"
      "{\"epoch\":9}\n"
      "{\"t\":\"sleep\",\"ms\":12}";  // the last line without a line break counts
  // Four lines survive: the first down line, the null-msg line, the epoch-only line as kind none,
  // and the final sleep.
  const auto lines = parse_replay_script(script);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].kind, Kind::down);
  EXPECT_EQ(lines[0].epoch, 2u);
  EXPECT_EQ(lines[0].msg["type"], "partial");
  EXPECT_EQ(lines[1].kind, Kind::down);
  EXPECT_TRUE(lines[1].msg.is_null());
  EXPECT_EQ(lines[2].kind, Kind::none);
  EXPECT_EQ(lines[2].epoch, 9u);
  EXPECT_EQ(lines[3].kind, Kind::sleep);
  EXPECT_EQ(lines[3].ms, 12u);
}

TEST(ReplayScript, NumbersMustBePlainNonNegativeIntegers) {
  struct Case {
    const char* line;
    std::uint64_t ms;
    std::uint32_t epoch;
  };
  // Any ms that is negative, fractional, written with an exponent or a string reads as 0; an epoch
  // above 32 bits is cut down, 4294967297 − 4294967296 = 1, and a negative epoch reads as 0.
  for (const Case& c : {Case{R"({"t":"sleep","ms":-5})", 0, 0}, Case{R"({"t":"sleep","ms":2.5})", 0, 0},
                        Case{R"({"t":"sleep","ms":3e2})", 0, 0}, Case{R"({"t":"sleep","ms":"7"})", 0, 0},
                        Case{R"({"t":"sleep","ms":40,"epoch":4294967297})", 40, 1},
                        Case{R"({"t":"sleep","epoch":-1})", 0, 0}}) {
    const auto lines = parse_replay_script(c.line);
    ASSERT_EQ(lines.size(), 1u) << c.line;
    EXPECT_EQ(lines[0].ms, c.ms) << c.line;
    EXPECT_EQ(lines[0].epoch, c.epoch) << c.line;
  }
}

TEST(ReplayScript, StatusAndGateKeys) {
  // A status without state defaults to "open"; a non-string detail or name reads as empty; the
  // type match is case-sensitive, so "Sleep" stays as kind none.
  const auto lines = parse_replay_script(
      "{\"t\":\"status\",\"state\":\"connecting\"}\n"
      "{\"t\":\"status\",\"state\":\"reconnecting\",\"detail\":\"断了\",\"epoch\":1}\n"
      "{\"t\":\"status\",\"state\":\"closed\",\"detail\":5}\n"
      "{\"t\":\"gate\",\"name\":\"go\"}\n"
      "{\"t\":\"gate\",\"name\":3}\n"
      "{\"t\":\"Sleep\"}\n");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].state, "open");
  EXPECT_EQ(lines[1].state, "reconnecting");
  EXPECT_EQ(lines[1].detail, "断了");
  EXPECT_EQ(lines[2].state, "closed");
  EXPECT_EQ(lines[2].detail, "");
  EXPECT_EQ(lines[3].name, "go");
  EXPECT_EQ(lines[4].name, "");
  EXPECT_EQ(lines[5].kind, Kind::none);
}

TEST(ReplayScript, EmptyScriptAndTrailingBreak) {
  EXPECT_TRUE(parse_replay_script("").empty());
  // A trailing line break adds no empty line.
  EXPECT_EQ(parse_replay_script("{\"t\":\"sleep\"}\n").size(), 1u);
}

TEST(ReplayScript, GateNamesAreOnePlainComponent) {
  // A gate name must be one non-empty path component, not "." or "..", with no slash or backslash;
  // "..a" is allowed.
  for (const char* ok : {"go", "gate-1.flag", "..a"}) EXPECT_TRUE(plain_gate_name(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../x", "/etc/passwd", "a/b", "a\\b"}) EXPECT_FALSE(plain_gate_name(bad)) << bad;
}

}  // namespace
}  // namespace orv::ws
