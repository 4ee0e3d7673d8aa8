/*
 * Parses strictly formatted numbers. Floats pass a hand-written grammar check before
 * std::from_chars converts them, and integers are checked to be digits only before from_chars
 * runs. The float path splits the text into sign, integer digits, fraction digits and a saturated
 * exponent. When from_chars reports out of range, that split decides between infinity and zero.
 * Signs are stripped before from_chars, which does not take a leading '+', and the sign is applied
 * to the converted value.
 */
#include "asr/strict_numbers.hpp"

#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>

namespace orv::asr {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only a is lowered; b must already be lowercase, as the literals parse_float passes are.
    if (lower(a[i]) != b[i]) return false;
  }
  return true;
}

// The parts of a decimal number that passed the grammar check.
struct Decimal {
  bool negative = false;
  std::string_view integer;   // digits before the point
  std::string_view fraction;  // digits after the point
  std::int64_t exponent = 0;  // saturated
  std::string_view unsigned_text;  // the text without its sign
};

std::optional<Decimal> split_decimal(std::string_view s) {
  Decimal d;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    d.negative = s[i] == '-';
    ++i;
  }
  // Holds the text without its sign, because only this part is handed to from_chars later.
  d.unsigned_text = s.substr(i);
  const std::size_t int_start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  d.integer = s.substr(int_start, i - int_start);
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    d.fraction = s.substr(frac_start, i - frac_start);
  }
  // Rejects text with no digit on either side of the point, such as "." or "+".
  if (d.integer.empty() && d.fraction.empty()) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    const std::size_t exp_start = i;
    std::int64_t e = 0;
    // Accumulation stops once e reaches 2^40, so a very long digit run cannot overflow int64; the
    // remaining digits are still consumed. An exponent that large already settles the
    // overflow-or-underflow question.
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    while (i < s.size() && is_digit(s[i])) {
      if (e < kCap) e = e * 10 + (s[i] - '0');
      ++i;
    }
    // An 'e' with no digits after it, as in "1e" or "1e+", is rejected.
    if (i == exp_start) return std::nullopt;
    d.exponent = exp_negative ? -e : e;
  }
  if (i != s.size()) return std::nullopt;
  return d;
}

// Whether a number whose conversion ran out of range was too large (rather than too small):
// the decimal exponent of its first significant digit decides.
bool overflows(const Decimal& d) {
  // position is the power of ten of the first nonzero digit. For "123e400", the first digit of
  // three gives position 2, and 2 + 400 ≥ 0 means too large. For "0.005e-400", position -3 plus
  // -400 is negative, so too small.
  std::int64_t position = 0;
  for (std::size_t k = 0; k < d.integer.size(); ++k) {
    if (d.integer[k] != '0') {
      position = static_cast<std::int64_t>(d.integer.size() - k - 1);
      return position + d.exponent >= 0;
    }
  }
  for (std::size_t k = 0; k < d.fraction.size(); ++k) {
    if (d.fraction[k] != '0') {
      position = -static_cast<std::int64_t>(k + 1);
      return position + d.exponent >= 0;
    }
  }
  // A mantissa of all zeros has no leading digit and is treated as too small.
  return false;
}

template <class F>
std::optional<F> parse_float(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // The infinity and NaN words are checked before the grammar, which would reject them; the sign
  // is applied to infinity but not to NaN.
  if (equals_ci(body, "inf") || equals_ci(body, "infinity")) {
    return negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
  }
  if (equals_ci(body, "nan")) return std::numeric_limits<F>::quiet_NaN();

  std::optional<Decimal> d = split_decimal(s);
  if (!d) return std::nullopt;
  F value{};
  const char* first = d->unsigned_text.data();
  const char* last = first + d->unsigned_text.size();
  // general accepts both fixed and exponent forms. ptr != last would mean from_chars stopped
  // before the end of the text the grammar accepted.
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // The direction comes from overflows: as float, "1e400" becomes infinity and "1e-400" becomes
    // zero, before the sign is applied.
    value = overflows(*d) ? std::numeric_limits<F>::infinity() : F{0};
  } else if (ec != std::errc() || ptr != last) {
    return std::nullopt;
  }
  // Negating after conversion makes "-1e400" negative infinity and "-1e-400" negative zero.
  return d->negative ? -value : value;
}

template <class I>
std::optional<I> parse_integer(std::string_view s, bool allow_minus) {
  bool negative = false;
  // For parse_u64, allow_minus is false, so "-5" keeps its '-' and then fails the digit check.
  if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A lone sign leaves no digits and is rejected.
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
  }
  // from_chars takes a leading '-' itself; keep it attached to the digits.
  std::string text = negative ? "-" + std::string(s) : std::string(s);
  I value{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out-of-range text, such as "2147483648" for int32, gives no value, while "-2147483648" fits
  // because the '-' was re-attached.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text); }

std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text); }

std::optional<std::int32_t> parse_i32(std::string_view text) {
  return parse_integer<std::int32_t>(text, true);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  return parse_integer<std::uint64_t>(text, false);
}

}  // namespace orv::asr
