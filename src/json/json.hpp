#pragma once
// JSON for the whole program: nlohmann's value types for building and reading, and our own writer
// for every line that leaves the process (shortest round-trip doubles, whole values as "1.0",
// non-finite as null, invalid UTF-8 replaced by U+FFFD, never throws).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orv::json {

// Objects are std::map: keys come out in sorted (bytewise) order.
using Value = nlohmann::json;
// Objects keep insertion order: for record-shaped payloads with a declared key order.
using Record = nlohmann::ordered_json;

// Compact JSON text (no spaces, no line breaks). The walk keeps its own stack, so any depth is
// written in full. Strings and keys are written as UTF-8 with only the escapes JSON requires;
// bytes that are not UTF-8 become U+FFFD, one per maximal invalid subpart. Should two keys of one
// object become equal that way, the first in the object's own order is kept; Value keys are
// ordered by the bytes written. Binary and discarded values are written as null.
std::string write(const Value& v);
std::string write(const Record& v);

// A double as written inside JSON: shortest round-trip digits, laid out as
//   whole values below 1e16   "1.0", "1765870000123.0", "1000000000000000.0"
//   other values below 1e16   "1765870000123.25"
//   from 1e-5 below 1         "0.001", "0.00001"
//   everything else           "1e16", "1.5e-7", "5e-324", "1.7976931348623157e308"
// with "-" in front of negative values (also "-0.0"). NaN and infinities give "null".
std::string write_double(double d);
// A double in its shortest round-trip digits without exponent and without a trailing ".0"
// ("1765870000123", "1765870000123.25", "0.000001", "-0"), for names such as the resume log's.
// Non-finite values give "NaN", "inf" and "-inf".
std::string format_shortest_decimal(double d);

// Nesting deeper than this counts as not JSON.
inline constexpr std::size_t kMaxDepth = 128;

// Parses a whole text; nullopt when it is not JSON (including invalid UTF-8 in strings and a
// leading byte order mark), has trailing text or nests deeper than kMaxDepth. Never throws.
std::optional<Value> parse(std::string_view text);
std::optional<Value> parse_bytes(std::span<const std::uint8_t> bytes);

}  // namespace orv::json
