/*
 * Builds the error texts for argument values that do not fit. describe_unexpected names a JSON
 * value by its kind and, for scalars, by its printed value. invalid_type and invalid_value wrap
 * that name between a prefix and the expected text. Strings are shown through debug_quoted, which
 * walks the bytes once: it escapes quotes, backslashes, ASCII controls and the two-byte C1
 * controls, and copies every other UTF-8 sequence whole.
 */
#include "app/args_describe.hpp"

#include <cstdint>
#include <cstdio>

namespace orv::app {
namespace {

void append_unicode_escape(std::string& out, std::uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
  out += buf;
}

// Length of the UTF-8 sequence starting with `lead`; the parser only lets valid UTF-8 through, so
// a malformed byte is copied on its own.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // Continuation bytes (10xxxxxx) and lead bytes F8..FF land here, so the loop still advances by
  // one byte.
  return 1;
}

}  // namespace

std::string debug_quoted(std::string_view s) {
  std::string out;
  // Room for the no-escape case, the bytes plus two quotes; each escape only grows the string past
  // this.
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            append_unicode_escape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t n = sequence_length(c);
    // The i + 1 check keeps a lone lead byte at the very end from being read past; such a byte
    // falls through to the shortened copy below.
    if (n == 2 && i + 1 < s.size()) {
      // U+0080..U+009F, the C1 controls, are the two-byte sequences C2 80..C2 9F.
      const auto c2 = static_cast<unsigned char>(s[i + 1]);
      if (c == 0xC2 && c2 >= 0x80 && c2 <= 0x9F) {
        append_unicode_escape(out, c2);
        i += 2;
        continue;
      }
    }
    // A sequence cut off by the end of s is copied as far as it goes. A three-byte lead two bytes
    // from the end takes 2.
    const std::size_t take = i + n <= s.size() ? n : s.size() - i;
    out.append(s.substr(i, take));
    i += take;
  }
  out += '"';
  return out;
}

// Signed and unsigned integers both read as "integer", so 300 prints "integer `300`" whichever way
// it was stored.
std::string describe_unexpected(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::Value::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::Value::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::Value::value_t::number_float:
      return "floating point `" + json::write_double(v.get<double>()) + "`";
    case json::Value::value_t::string:
      return "string " + debug_quoted(v.get_ref<const std::string&>());
    case json::Value::value_t::array:
      return "sequence";
    case json::Value::value_t::object:
      return "map";
    case json::Value::value_t::binary:
      return "byte array";
    case json::Value::value_t::null:
    // These fall out of the switch to the single "null" text below.
    case json::Value::value_t::discarded:
      break;
  }
  return "null";
}

std::string invalid_type(const json::Value& v, std::string_view expected) {
  std::string out = "invalid type: " + describe_unexpected(v) + ", expected ";
  out += expected;
  return out;
}

// Same shape as invalid_type with another prefix. Integer 300 with expected u8 gives "invalid
// value: integer `300`, expected u8".
std::string invalid_value(const json::Value& v, std::string_view expected) {
  std::string out = "invalid value: " + describe_unexpected(v) + ", expected ";
  out += expected;
  return out;
}

}  // namespace orv::app
