/*
 * Checks that opus_bitrate reads DESKTOP_OPUS_BITRATE from the given environment, and how it
 * treats each kind of value.
 */
#include "opus/opus_bitrate.hpp"

#include <gtest/gtest.h>

namespace orv::opus {
namespace {

struct BitrateCase {
  const char* raw;  // nullptr: unset
  std::int32_t expected;
};

TEST(OpusBitrate, FollowsTheVariable) {
  // Unset, blank or unparseable text gives 64000, and so does any value outside the 32-bit range.
  // Surrounding whitespace (including the ideographic space), one leading + and leading zeros are
  // accepted. Any in-range value below 48000, negatives included, is raised to 48000.
  const BitrateCase cases[] = {
      {nullptr, 64000},
      {"", 64000},
      {" \t ", 64000},
      {"96000", 96000},
      {"  96000 \n", 96000},
      {"\xE3\x80\x80" "96000", 96000},  // ideographic space
      {"+96000", 96000},
      {"0096000", 96000},
      {"48000", 48000},
      {"47999", 48000},
      {"32000", 48000},
      {"0", 48000},
      {"-5", 48000},
      {"-2147483648", 48000},
      {"2147483647", 2147483647},
      {"2147483648", 64000},
      {"-2147483649", 64000},
      {"96k", 64000},
      {"96 000", 64000},
      {"+-96000", 64000},
      {"+", 64000},
      {"-", 64000},
      {"9.6e4", 64000},
      {"\xFF" "96000", 64000},  // not UTF-8
  };
  for (const auto& c : cases) {
    platform::MapEnv env;
    if (c.raw != nullptr) env.set("DESKTOP_OPUS_BITRATE", c.raw);
    EXPECT_EQ(opus_bitrate(env), c.expected) << (c.raw ? c.raw : "(unset)");
  }
}

}  // namespace
}  // namespace orv::opus
