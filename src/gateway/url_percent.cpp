/*
 * Decides per byte whether a URL component's encode set escapes it, writes escapes as upper-case
 * %XX, and decodes %XX pairs back into bytes without validating the result. Each set beyond
 * C0Control adds a short list of ASCII characters; the path set extends the query set, and the
 * userinfo set extends the path set.
 */
#include "gateway/url_percent.hpp"

namespace orv::gateway {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool in_query_set(unsigned char c) {
  return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

// The path set follows what current browsers do: '^' stays literal.
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  // DEL (0x7F), every byte from 0x80 up and the C0 controls fall in each set.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return in_query_set(c);
    case EncodeSet::SpecialQuery: return in_query_set(c) || c == '\'';
    case EncodeSet::Path: return in_path_set(c);
    case EncodeSet::Userinfo:
      // The range '[' to '^' covers '[', '\\', ']' and '^'.
      return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

void append_percent_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_percent_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' followed by fewer than two characters, or by non-hex ones, is copied literally: "%4"
    // and "%zz" stay as they are.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace orv::gateway
