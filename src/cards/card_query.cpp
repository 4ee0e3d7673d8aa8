/*
 * Encodes a term as form data and appends it to the card URL.
 */
#include "cards/card_query.hpp"

#include "gateway/url.hpp"

namespace orv::cards {

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                c == '-' || c == '.' || c == '_';
    if (keep) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // Each byte is encoded on its own, so UTF-8 "é" becomes %C3%A9, while "a b" becomes a+b.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

Result<std::string, std::string> card_request_url(std::string_view card_url, std::string_view term) {
  auto parsed = gateway::parse_url(card_url);
  if (!parsed) return err(parsed.error());
  std::string url(card_url);
  url += (url.find('?') == std::string::npos) ? '?' : '&';
  url += "term=";
  url += form_encode(term);
  return url;
}

}  // namespace orv::cards
