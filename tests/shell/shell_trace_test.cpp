/*
 * Checks the shell trace. from_env turns tracing on only for the exact value 1, write prefixes
 * each line and hands it to the sink, and trace_name passes only short plain names. It also checks
 * the helpers that read the process start time from a stat line and derive this process's uptime
 * from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/linux/shell_trace.hpp"

namespace orv::platform {
namespace {

TEST(ShellTrace, OnlyExactlyOneTurnsItOn) {
  MapEnv env;
  env.set("ORVANTA_TRACE", "1");
  EXPECT_TRUE(ShellTrace::from_env(env).enabled());
  // Empty, zero, other truthy words and padded values all leave tracing off. An unset variable
  // does too.
  for (const char* v : {"", "0", "true", " 1", "1 "}) {
    env.set("ORVANTA_TRACE", v);
    EXPECT_FALSE(ShellTrace::from_env(env).enabled()) << v;
  }
  EXPECT_FALSE(ShellTrace::from_env(MapEnv()).enabled());
}

TEST(ShellTrace, WritesPrefixedLines) {
  std::vector<std::string> lines;
  ShellTrace trace([&](std::string_view l) { lines.emplace_back(l); });
  trace.write("invoke auth_status");
  EXPECT_EQ(lines, (std::vector<std::string>{"orvanta-trace: invoke auth_status"}));
  ShellTrace off;
  off.write("nothing");  // no sink: nothing happens
  EXPECT_FALSE(off.enabled());
}

// Colons, slashes, dots and digits pass. Empty names, spaces, newlines, non-ASCII letters and a
// 65-character name become <invalid>.
TEST(ShellTrace, TraceNameKeepsPlainNamesOnly) {
  EXPECT_EQ(trace_name("auth_status"), "auth_status");
  EXPECT_EQ(trace_name("gw://status"), "gw://status");
  EXPECT_EQ(trace_name("http://127.0.0.1:9"), "http://127.0.0.1:9");
  EXPECT_EQ(trace_name(""), "<invalid>");
  EXPECT_EQ(trace_name("a b"), "<invalid>");
  EXPECT_EQ(trace_name("a\nb"), "<invalid>");
  EXPECT_EQ(trace_name("名字"), "<invalid>");
  EXPECT_EQ(trace_name(std::string(65, 'a')), "<invalid>");
}

TEST(ShellTrace, StartTicksFromStat) {
  // Field 22 is the start time; the name may hold spaces and parentheses.
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21";
  EXPECT_EQ(start_ticks_from_stat("1234 (orvanta)" + tail), 987654u);
  // Fields are counted from after the name's final closing parenthesis, so parentheses and spaces
  // inside the name do not shift field 22.
  EXPECT_EQ(start_ticks_from_stat("1234 (a) b (c))" + tail), 987654u);
  // No parentheses, too few fields and a non-numeric field 22 each give no value.
  EXPECT_FALSE(start_ticks_from_stat("1234 orvanta S 1 2"));
  EXPECT_FALSE(start_ticks_from_stat("1234 (orvanta) S 1 2 3"));
  EXPECT_FALSE(start_ticks_from_stat("1234 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 x9 20"));
}

TEST(ShellTrace, UptimeOfThisProcessIsPlausible) {
  // Reads this test process's own figures. The one-day bound only rejects absurd values.
  auto ms = process_uptime_ms();
  ASSERT_TRUE(ms);
  EXPECT_GE(*ms, 0);
  EXPECT_LT(*ms, 24LL * 3600 * 1000);
}

}  // namespace
}  // namespace orv::platform
