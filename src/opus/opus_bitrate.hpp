#pragma once
// The encoder bitrate from DESKTOP_OPUS_BITRATE.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/env.hpp"

namespace orv::opus {

inline constexpr std::int32_t kDefaultBitrate = 64000;
inline constexpr std::int32_t kMinBitrate = 48000;

// A signed 32-bit decimal with an optional leading "+" or "-" and nothing else; nullopt otherwise.
std::optional<std::int32_t> parse_i32(std::string_view text);

// DESKTOP_OPUS_BITRATE trimmed: unset, blank, not a number or out of range gives 64000; values
// below 48000 are raised to 48000. Read anew on every call.
std::int32_t opus_bitrate(const platform::Env& env);
std::int32_t opus_bitrate();

}  // namespace orv::opus
