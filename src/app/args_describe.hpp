#pragma once
// Descriptions of an argument value that does not fit its type, worded as the window shell's JSON
// reader words them ("invalid type: floating point `3.0`, expected u8"), so the page sees the same
// texts whichever side rejected a call.

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace orv::app {

// How the reader names a value it did not expect: "null", "boolean `true`", "integer `300`",
// "floating point `3.0`", "string \"abc\"", "sequence", "map".
std::string describe_unexpected(const json::Value& v);

// "invalid type: <value>, expected <expected>": the value's kind does not fit.
std::string invalid_type(const json::Value& v, std::string_view expected);
// "invalid value: <value>, expected <expected>": right kind, out of range.
std::string invalid_value(const json::Value& v, std::string_view expected);

// `s` in double quotes with Rust's Debug escapes: \" \\ \n \r \t \0, other control characters as
// \u{1b}; everything else as it is.
std::string debug_quoted(std::string_view s);

}  // namespace orv::app
