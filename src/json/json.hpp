#pragma once
// JSON for the whole program: nlohmann's value types for building and reading, and our own writer
// for every line that leaves the process (shortest round-trip doubles, whole values as "1.0",
// non-finite as null, invalid UTF-8 replaced by U+FFFD, never throws).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orv::json {

// Objects are std::map: keys come out in sorted (bytewise) order.
using Value = nlohmann::json;
// Objects keep insertion order: for record-shaped payloads with a declared key order.
using Record = nlohmann::ordered_json;

// Compact JSON text (no spaces, no line breaks).
std::string write(const Value& v);
std::string write(const Record& v);

// A double in its shortest round-trip form, as written inside JSON ("1.0", "0.1", "1e+16" style
// is never used for values a reader would want in decimal; see write_double in the source).
std::string write_double(double d);
// A double in its shortest form without exponent and without a trailing ".0" ("1765870000123",
// "1765870000123.25"), for names such as the resume log's.
std::string format_shortest_decimal(double d);

// Nesting deeper than this counts as not JSON.
inline constexpr std::size_t kMaxDepth = 128;

// Parses a whole text; nullopt when it is not JSON, has trailing text or nests deeper than kMaxDepth.
std::optional<Value> parse(std::string_view text);

}  // namespace orv::json
