#pragma once
// Numbers from command-line arguments and environment values, read strictly: the whole text must be
// the number, with no white space anywhere.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv::asr {

// A decimal float: optional sign, digits with at most one '.', at least one digit, optional
// exponent ('e' or 'E', optional sign, digits); or "inf", "infinity", "nan" in any case, with an
// optional sign. The value is the nearest float; magnitudes beyond the range give infinity or zero.
std::optional<float> parse_f32(std::string_view text);
std::optional<double> parse_f64(std::string_view text);

// An optional '+' or '-' followed by decimal digits only; values outside int32 have no value.
std::optional<std::int32_t> parse_i32(std::string_view text);

// An optional '+' followed by decimal digits only; values outside uint64 have no value.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace orv::asr
