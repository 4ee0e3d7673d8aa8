/*
 * Checks how environment variables become adapter settings: the legacy text switch, the thread
 * count and the rule2 float.
 */
#include <gtest/gtest.h>

#include "live/adapter.hpp"
#include "live/adapter_state.hpp"

namespace orv::live {
namespace {

TEST(AudioUplinkEnabled, OnlyExactOneOrTrueSelectLegacyText) {
  struct Case {
    std::optional<std::string> value;
    bool uplink;
  };
  const Case cases[] = {
      {std::nullopt, true}, {"1", false}, {"true", false}, {" 1", true}, {"TRUE", true},
      {"True", true},       {"0", true},  {"1 ", true},    {"", true},   {"yes", true},
  };
  for (const auto& c : cases) {
    platform::MapEnv env;
    if (c.value) env.set("DESKTOP_LEGACY_TEXT", *c.value);
    // Only the exact strings 1 and true turn the audio uplink off. Padding or different letter
    // case leaves it on.
    EXPECT_EQ(audio_uplink_enabled(env), c.uplink) << (c.value ? *c.value : "<unset>");
    EXPECT_EQ(read_adapter_settings(env).audio_uplink, c.uplink);
  }
}

TEST(AdapterSettings, ThreadsTruncateAndSaturate) {
  struct Case {
    const char* value;
    std::int32_t threads;
  };
  // Thread values are truncated toward zero and clamped to the int32 range, and nan becomes 0.
  // Surrounding spaces and one leading plus sign are accepted, and empty or unparsable text falls
  // back to 2.
  const Case cases[] = {
      {"3.9", 3}, {"-1", -1}, {"word", 2}, {" 4 ", 4}, {"+5", 5}, {"-2.7", -2}, {"1e12", 2147483647},
      {"-1e12", -2147483647 - 1}, {"nan", 0}, {"", 2}, {"3x", 2}, {"++3", 2}, {"+-3", 2},
  };
  for (const auto& c : cases) {
    platform::MapEnv env;
    env.set("DESKTOP_ASR_THREADS", c.value);
    EXPECT_EQ(read_adapter_settings(env).num_threads, c.threads) << c.value;
  }
}

TEST(AdapterSettings, Rule2TrimmedFloatOrDefault) {
  platform::MapEnv env;
  // The default is 1.2. Surrounding spaces are trimmed, and any value that does not parse falls
  // back to the default.
  EXPECT_FLOAT_EQ(read_adapter_settings(env).rule2, 1.2f);
  env.set("DESKTOP_ASR_RULE2", " 0.8 ");
  EXPECT_FLOAT_EQ(read_adapter_settings(env).rule2, 0.8f);
  env.set("DESKTOP_ASR_RULE2", "fast");
  EXPECT_FLOAT_EQ(read_adapter_settings(env).rule2, 1.2f);
  env.set("DESKTOP_ASR_RULE2", "\xff");
  EXPECT_FLOAT_EQ(read_adapter_settings(env).rule2, 1.2f);
}

}  // namespace
}  // namespace orv::live
