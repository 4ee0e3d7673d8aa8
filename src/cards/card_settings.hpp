#pragma once
// The environment switches of the card lookup, each read anew on every call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.hpp"

namespace orv::cards {

inline constexpr std::uint64_t kDefaultCardTimeoutS = 20;

// An unsigned 64-bit decimal after trimming, with one optional leading "+"; nothing otherwise.
std::optional<std::uint64_t> parse_u64_plus(std::string_view text);

// GW_CARD_TIMEOUT_S; absent, empty, not a number, out of range or 0 gives 20.
std::uint64_t card_timeout_s(const platform::Env& env);
std::uint64_t card_timeout_s();

// GW_CARD_DELAY_MS; absent, empty, not a number or out of range gives 0.
std::uint64_t card_delay_ms(const platform::Env& env);

// GW_CARD_FIXTURE exactly as set, when it is not blank after trimming.
std::optional<std::string> card_fixture_path(const platform::Env& env);

// Trimmed; longer than 200 characters: the first 200 followed by "…".
std::string truncate_reason(std::string_view text);

}  // namespace orv::cards
