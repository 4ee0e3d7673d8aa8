/*
 * Tests write_double, which gives JSON number text, and format_shortest_decimal, which gives plain
 * decimal text, both using the fewest digits that read back to the same double. A table fixes the
 * exact layouts: write_double keeps ".0" on integral values, switches to an exponent from 1e16 up
 * and from 1e-6 down, and writes null for NaN and infinities. Random doubles then check bit-exact
 * round trips, that no form is longer than the shortest %.*e form, and that the plain form never
 * has an exponent.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace orv::json {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// `json` is the expected write_double text; `decimal` is the expected format_shortest_decimal
// text, or nullptr where the table does not compare the plain form.
struct DoubleCase {
  double value;
  const char* json;
  const char* decimal;
};

// For example, 1e15 still has 16 digits and stays plain as 1000000000000000.0, while 1e16 becomes
// 1e16. At the small end 1e-5 stays 0.00001 and 1e-6 becomes 1e-6. Non-finite values differ
// between the two functions: JSON gets null, the plain form gets NaN, inf or -inf, and a negative
// NaN loses its sign.
const DoubleCase kCases[] = {
    {0.0, "0.0", "0"},
    {-0.0, "-0.0", "-0"},
    {1.0, "1.0", "1"},
    {-1.0, "-1.0", "-1"},
    {1200.0, "1200.0", "1200"},
    {0.5, "0.5", "0.5"},
    {-2.5, "-2.5", "-2.5"},
    // %.17g would write these with noise digits.
    {0.1, "0.1", "0.1"},
    {0.3, "0.3", "0.3"},
    {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
    {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
    {2.0 / 3.0, "0.6666666666666666", "0.6666666666666666"},
    {123456.789, "123456.789", "123456.789"},
    {1765870000123.456, "1765870000123.456", "1765870000123.456"},
    {1765870000123.25, "1765870000123.25", "1765870000123.25"},
    {1765870000123.5, "1765870000123.5", "1765870000123.5"},
    {1765870000123.0, "1765870000123.0", "1765870000123"},
    {9007199254740992.0, "9007199254740992.0", "9007199254740992"},  // 2^53
    {2251799813685248.5, "2251799813685248.5", "2251799813685248.5"},  // 16 digits before the point
    // Thresholds of the plain layout.
    {1e15, "1000000000000000.0", "1000000000000000"},
    {1e16, "1e16", "10000000000000000"},
    {1.5e16, "1.5e16", "15000000000000000"},
    {18014398509481984.0, "1.8014398509481984e16", "18014398509481984"},  // 2^54
    {1e21, "1e21", "1000000000000000000000"},
    {1e100, "1e100", nullptr},
    {0.001, "0.001", "0.001"},
    {0.0001, "0.0001", "0.0001"},
    {1e-5, "0.00001", "0.00001"},
    {1.5e-5, "0.000015", "0.000015"},
    {1.2345678901234567e-5, "0.000012345678901234568", "0.000012345678901234568"},
    {1e-6, "1e-6", "0.000001"},
    {1.5e-7, "1.5e-7", "0.00000015"},
    {-1.5e-7, "-1.5e-7", "-0.00000015"},
    // Extremes.
    {5e-324, "5e-324", nullptr},
    {1e-320, "1e-320", nullptr},
    {2.2250738585072014e-308, "2.2250738585072014e-308", nullptr},
    {1.7976931348623157e308, "1.7976931348623157e308", nullptr},
    {-1.7976931348623157e308, "-1.7976931348623157e308", nullptr},
    // Not finite.
    {kNaN, "null", "NaN"},
    {-kNaN, "null", "NaN"},
    {kInf, "null", "inf"},
    {-kInf, "null", "-inf"},
};

TEST(WriteDouble, Table) {
  for (const DoubleCase& c : kCases) {
    EXPECT_EQ(write_double(c.value), c.json) << "for " << c.json;
    if (c.decimal != nullptr) {
      EXPECT_EQ(format_shortest_decimal(c.value), c.decimal) << "for " << c.json;
    }
  }
}

TEST(FormatShortestDecimal, ExtremesHaveNoExponent) {
  // Shortest digits padded with zeros, not the exact binary value.
  EXPECT_EQ(format_shortest_decimal(1e100), "1" + std::string(100, '0'));
  // The plain form of 5e-324 is "0.", then 323 zeros, then the single shortest digit 5, placed at
  // the 324th decimal.
  EXPECT_EQ(format_shortest_decimal(5e-324), "0." + std::string(323, '0') + "5");
  // The 17 shortest digits are followed by 292 zeros, 309 digits in all, matching the exponent
  // 308.
  EXPECT_EQ(format_shortest_decimal(1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
}

// NaN and -inf turn into null inside documents too. The Value's keys come out sorted, while the
// Record keeps b before a.
TEST(WriteDouble, InsideValues) {
  EXPECT_EQ(write(Value{{"ts_ms", 1765870000123.0}, {"x", kNaN}, {"y", -kInf}, {"z", 0.1}}),
            R"({"ts_ms":1765870000123.0,"x":null,"y":null,"z":0.1})");
  EXPECT_EQ(write(Record{{"b", 1e16}, {"a", 1e-6}}), R"({"b":1e16,"a":1e-6})");
}

// Fewest significant digits that %.*e needs to read back to d.
int brute_force_digits(double d) {
  // Precision p in %.*e prints p + 1 significant digits, so this tries 1 to 17 digits and returns
  // the first count that reads back equal; 17 digits always suffice for a double.
  for (int precision = 0; precision < 17; ++precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", precision, d);
    if (std::strtod(buf, nullptr) == d) return precision + 1;
  }
  return 17;
}

// Counts the significant digits of the mantissa, before any 'e', without leading or trailing
// zeros. For example, "0.000015" collects 0000015: the first non-zero digit is at 5 and the last
// at 6, which gives 2. All zeros, as in "0.0", counts as 1.
int significant_digits(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c == 'e') break;
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  return static_cast<int>(digits.find_last_not_of('0') - first + 1);
}

TEST(WriteDouble, RandomBitsRoundTripInShortestForm) {
  // The fixed seed makes every run test the same 20000 doubles.
  std::mt19937_64 rng(20240601);
  int checked = 0;
  while (checked < 20000) {
    const std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Random bit patterns include NaNs and infinities; these are skipped and do not count toward
    // the total.
    if (!std::isfinite(d)) continue;
    ++checked;
    const std::string json = write_double(d);
    const double back = std::strtod(json.c_str(), nullptr);
    // memcmp compares bits, so losing the sign of -0.0 would also fail.
    ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << json;
    // The JSON form may use no more significant digits than the shortest %.*e form found by brute
    // force.
    ASSERT_LE(significant_digits(json), brute_force_digits(d)) << json;
    const std::string plain = format_shortest_decimal(d);
    const double plain_back = std::strtod(plain.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&plain_back, &d, sizeof d), 0) << plain;
    ASSERT_EQ(plain.find('e'), std::string::npos) << plain;
  }
}

}  // namespace
}  // namespace orv::json
