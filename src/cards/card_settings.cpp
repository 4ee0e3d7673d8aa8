/*
 * Reads the card lookup's environment switches and shortens reply text for use in error reasons.
 */
#include "cards/card_settings.hpp"

#include <charconv>

#include "json/utf8.hpp"

namespace orv::cards {

std::optional<std::uint64_t> parse_u64_plus(std::string_view text) {
  std::string_view t = platform::trim_view(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  // Requiring a digit here rejects a second sign and inner spaces: "++5" and "+ 5" give nothing,
  // while " +5 " gives 5.
  if (t.empty() || t.front() < '0' || t.front() > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Overflow or trailing text fails, so "18446744073709551616" and "5s" both give nothing.
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::uint64_t card_timeout_s(const platform::Env& env) {
  auto raw = env.get("GW_CARD_TIMEOUT_S");
  auto v = raw ? parse_u64_plus(*raw) : std::nullopt;
  return (v && *v > 0) ? *v : kDefaultCardTimeoutS;
}

std::uint64_t card_timeout_s() { return card_timeout_s(platform::process_env()); }

std::uint64_t card_delay_ms(const platform::Env& env) {
  auto raw = env.get("GW_CARD_DELAY_MS");
  auto v = raw ? parse_u64_plus(*raw) : std::nullopt;
  return v ? *v : 0;
}

std::optional<std::string> card_fixture_path(const platform::Env& env) {
  auto raw = env.get("GW_CARD_FIXTURE");
  if (!raw || platform::trim_view(*raw).empty()) return std::nullopt;
  // The untrimmed value is returned, so spaces around the path stay part of it.
  return raw;
}

std::string truncate_reason(std::string_view text) {
  std::string valid = json::to_valid_utf8(text);
  std::string_view t = platform::trim_view(valid);
  constexpr std::size_t kMaxChars = 200;
  std::size_t pos = 0;
  std::size_t chars = 0;
  // Counts UTF-8 characters, not bytes, after invalid bytes are replaced; a text of exactly 200
  // characters gets no ellipsis.
  while (pos < t.size() && chars < kMaxChars) {
    pos += json::utf8_step(t, pos).length;
    ++chars;
  }
  if (pos >= t.size()) return std::string(t);
  return std::string(t.substr(0, pos)) + "…";
}

}  // namespace orv::cards
