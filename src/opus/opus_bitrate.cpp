/*
 * Reads the Opus encoder bitrate from the environment. opus_bitrate trims DESKTOP_OPUS_BITRATE and
 * passes it to parse_i32, which accepts only an optional sign followed by digits. A missing or
 * unparseable value gives the default, and a value below the minimum is raised to the minimum.
 */
#include "opus/opus_bitrate.hpp"

#include <limits>

namespace orv::opus {

std::optional<std::int32_t> parse_i32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum value fits.
  constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Example: "2147483648" reaches -2147483648 here, which equals kLow and so passes this loop,
    // but after negation it is rejected by the max check. "-2147483648" passes both checks.
    value = value * 10 - (c - '0');
    if (value < kLow) return std::nullopt;
  }
  if (!negative) {
    value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t opus_bitrate(const platform::Env& env) {
  auto raw = platform::trimmed(env, "DESKTOP_OPUS_BITRATE");
  if (!raw) return kDefaultBitrate;
  auto value = parse_i32(*raw);
  if (!value) return kDefaultBitrate;
  // Only a lower bound is applied, so 32000 becomes 48000 while 512000 passes unchanged.
  return *value < kMinBitrate ? kMinBitrate : *value;
}

std::int32_t opus_bitrate() { return opus_bitrate(platform::process_env()); }

}  // namespace orv::opus
