// Double to text. std::to_chars in scientific form without a precision yields the shortest digits
// that read back to the same double; the layouts below only place those digits.

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "json/json.hpp"

namespace orv::json {
namespace {

// value = (-1)^negative × 0.d1..dn × 10^point, with digits d1..dn (no trailing zeros unless n = 1).
struct ShortestDigits {
  bool negative = false;
  char digits[20] = {};
  int count = 0;
  int point = 0;
};

// d must be finite.
ShortestDigits shortest_digits(double d) {
  ShortestDigits out;
  char buf[40];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (ec != std::errc{}) {  // cannot happen with this buffer; keep the value well-formed anyway
    out.digits[0] = '0';
    out.count = 1;
    out.point = 1;
    return out;
  }
  // Form: [-]D[.DDD]e(+|-)XX
  const char* p = buf;
  if (*p == '-') {
    out.negative = true;
    ++p;
  }
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.' && out.count < static_cast<int>(sizeof out.digits)) out.digits[out.count++] = *p;
  }
  int exponent = 0;
  if (p != end) {
    ++p;  // 'e'
    if (p != end && *p == '+') ++p;
    std::from_chars(p, end, exponent);
  }
  out.point = exponent + 1;
  return out;
}

// Builds text in a fixed buffer, large enough for 17 digits padded to either end of the range.
class Layout {
 public:
  void put(char c) { buf_[len_++] = c; }
  void put(const char* s, int n) {
    std::memcpy(buf_ + len_, s, static_cast<std::size_t>(n));
    len_ += n;
  }
  void zeros(int n) {
    std::memset(buf_ + len_, '0', static_cast<std::size_t>(n));
    len_ += n;
  }
  std::string str() const { return std::string(buf_, static_cast<std::size_t>(len_)); }

 private:
  char buf_[400];
  int len_ = 0;
};

}  // namespace

std::string write_double(double d) {
  if (!std::isfinite(d)) return "null";
  const ShortestDigits s = shortest_digits(d);
  const int n = s.count;
  const int kk = s.point;
  Layout out;
  if (s.negative) out.put('-');
  if (kk >= n && kk <= 16) {
    out.put(s.digits, n);
    out.zeros(kk - n);
    out.put(".0", 2);
  } else if (kk > 0 && kk <= 16) {
    out.put(s.digits, kk);
    out.put('.');
    out.put(s.digits + kk, n - kk);
  } else if (kk > -5 && kk <= 0) {
    out.put("0.", 2);
    out.zeros(-kk);
    out.put(s.digits, n);
  } else {
    out.put(s.digits[0]);
    if (n > 1) {
      out.put('.');
      out.put(s.digits + 1, n - 1);
    }
    out.put('e');
    char exp[8];
    const auto [end, ec] = std::to_chars(exp, exp + sizeof exp, kk - 1);
    out.put(exp, ec == std::errc{} ? static_cast<int>(end - exp) : 0);
  }
  return out.str();
}

std::string format_shortest_decimal(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  const ShortestDigits s = shortest_digits(d);
  const int n = s.count;
  const int kk = s.point;
  Layout out;  // at most 1 + 2 + 323 + 17 or 1 + 309 characters
  if (s.negative) out.put('-');
  if (kk <= 0) {
    out.put("0.", 2);
    out.zeros(-kk);
    out.put(s.digits, n);
  } else if (kk >= n) {
    out.put(s.digits, n);
    out.zeros(kk - n);
  } else {
    out.put(s.digits, kk);
    out.put('.');
    out.put(s.digits + kk, n - kk);
  }
  return out.str();
}

}  // namespace orv::json
