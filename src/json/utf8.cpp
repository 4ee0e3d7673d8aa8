/*
 * Reads UTF-8 one sequence at a time by its lead byte, and builds validation and repair on that
 * step. An invalid step reports only the bytes that could still begin a valid sequence, so the
 * caller resumes right after the maximal invalid subpart and each such subpart becomes one U+FFFD.
 */
#include "json/utf8.hpp"

namespace orv::json {

Utf8Step utf8_step(std::string_view text, std::size_t pos) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {1, true};

  // Trailing bytes needed and the allowed range of the first one; later ones are 80..BF.
  std::size_t trailing = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead == 0xE0) {
    trailing = 2;
    lo = 0xA0;  // no overlongs
  } else if (lead == 0xED) {
    trailing = 2;
    hi = 0x9F;  // no surrogates
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    trailing = 2;
  } else if (lead == 0xF0) {
    trailing = 3;
    lo = 0x90;  // no overlongs
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trailing = 3;
  } else if (lead == 0xF4) {
    trailing = 3;
    hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};  // continuation byte, C0, C1 or F5..FF
  }

  std::size_t length = 1;
  for (std::size_t k = 0; k < trailing; ++k) {
    // Running out of text, or meeting a byte outside the range, ends the subpart before that byte,
    // so the byte is examined again as a new lead: E0 41 gives length 1 and then 'A'.
    if (pos + length >= text.size()) return {length, false};
    const unsigned char b = byte(pos + length);
    if (b < lo || b > hi) return {length, false};
    lo = 0x80;
    hi = 0xBF;
    ++length;
  }
  return {length, true};
}

bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = utf8_step(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = utf8_step(text, pos);
    if (step.valid) {
      out.append(text.substr(pos, step.length));
    } else {
      // One replacement per invalid step, so a truncated four-byte sequence such as F0 9F 98 gives
      // a single U+FFFD.
      out.append(kReplacementChar);
    }
    pos += step.length;
  }
  return out;
}

}  // namespace orv::json
