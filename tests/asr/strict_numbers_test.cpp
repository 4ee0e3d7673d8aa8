/*
 * Checks that the strict number parsers accept only a whole string holding one number, with an
 * optional sign and no surrounding space. Floats too large or too small for the type become
 * infinity or zero instead of failing, while integers out of range are refused. Each case table is
 * walked in order, and a failure prints the quoted input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "asr/strict_numbers.hpp"

namespace {

using orv::asr::parse_f32;
using orv::asr::parse_f64;
using orv::asr::parse_i32;
using orv::asr::parse_u64;

// Serves both for the literal "inf" cases and for decimal overflow such as "1e50", which the
// parser saturates instead of refusing.
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(StrictNumbers, Float32) {
  struct Case {
    std::string text;
    std::optional<float> want;
  };
  const std::vector<Case> cases = {
      {"1.2", 1.2f},        {"+1.2", 1.2f},  {"-0.5", -0.5f},  {"5.", 5.0f},      {".5", 0.5f},
      {"1e3", 1000.0f},     {"1E-2", 0.01f}, {"2.5e+1", 25.0f}, {"10", 10.0f},    {"0", 0.0f},
      {"inf", kInf},        {"-Infinity", -kInf}, {"1e50", kInf}, {"-1e50", -kInf}, {"1e-50", 0.0f},
      {"0.0000000000000000000000000000000000000000000000000001", 0.0f},
      {"1000000000000000000000000000000000000000000000000000", kInf},
      {"", std::nullopt},   {".", std::nullopt},    {"e5", std::nullopt},  {"1e", std::nullopt},
      {"1e+", std::nullopt}, {" 1.2", std::nullopt}, {"1.2 ", std::nullopt}, {"1,2", std::nullopt},
      {"0x10", std::nullopt}, {"abc", std::nullopt}, {"+", std::nullopt},  {"--1", std::nullopt},
      {"1.2.3", std::nullopt}, {"infx", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_f32(c.text), c.want) << '"' << c.text << '"';
  }
  // NaN never compares equal to itself, so it cannot sit in the table and is checked with isnan
  // instead.
  EXPECT_TRUE(std::isnan(*parse_f32("NaN")));
  // -0 compares equal to +0, so only signbit can show that the sign was kept.
  EXPECT_TRUE(std::signbit(*parse_f32("-0")));
}

TEST(StrictNumbers, Float64KeepsDoublePrecision) {
  // 0.1 as a double differs from the float 0.1 widened, so this equality holds only if parsing
  // stays in double precision.
  EXPECT_EQ(parse_f64("0.1"), 0.1);
  EXPECT_EQ(parse_f64("1e300"), 1e300);
  EXPECT_EQ(parse_f64("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_f64("2 "), std::nullopt);
}

TEST(StrictNumbers, Int32) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> want;
  };
  // 2147483648 is one past INT32_MAX and is refused, while -2147483648 (INT32_MIN) is accepted;
  // exponents and fractions are refused even when the value is whole.
  const std::vector<Case> cases = {
      {"2", 2},  {"+4", 4},  {"-3", -3}, {"007", 7}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt}, {"2.5", std::nullopt}, {" 4", std::nullopt}, {"4 ", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"+-1", std::nullopt}, {"1e2", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_i32(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(StrictNumbers, Uint64) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> want;
  };
  // "-1" is refused rather than wrapped to UINT64_MAX, and one past UINT64_MAX is refused; the
  // trailing newline counts as garbage.
  const std::vector<Case> cases = {
      {"3", 3}, {"+3", 3}, {"0", 0}, {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt}, {"-1", std::nullopt}, {" 3", std::nullopt}, {"3\n", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_u64(c.text), c.want) << '"' << c.text << '"';
  }
}

}  // namespace
