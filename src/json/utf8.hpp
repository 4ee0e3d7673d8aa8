#pragma once
// UTF-8 checks shared by the writer: well-formed sequences as Unicode defines them (no overlongs,
// no surrogates, nothing above U+10FFFF).

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::json {

struct Utf8Step {
  std::size_t length;  // bytes of the sequence, or of the maximal invalid subpart
  bool valid;
};

// The sequence starting at text[pos] (pos < text.size()).
Utf8Step utf8_step(std::string_view text, std::size_t pos) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

// The text with every maximal invalid subpart replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

}  // namespace orv::json
