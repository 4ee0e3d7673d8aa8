/*
 * Parses only the scheme and authority of a URI by hand. authority_start requires a letter-led
 * scheme followed by "://", and authority_end stops at the first '/', '?' or '#'. uri_origin
 * lowercases everything up to that point and rejects an empty authority, user information and
 * control, space or backslash characters. on_origin compares that result with a stored origin,
 * while after_origin returns the remainder without those checks.
 */
#include "platform/linux/uri_origin.hpp"

#include <cstddef>

namespace orv::platform {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the authority starts (just after "://"), or npos when `uri` has no scheme and authority.
std::size_t authority_start(std::string_view uri) {
  if (uri.empty() || !is_alpha(uri[0])) return std::string_view::npos;
  std::size_t i = 1;
  while (i < uri.size() &&
         (is_alpha(uri[i]) || is_digit(uri[i]) || uri[i] == '+' || uri[i] == '-' || uri[i] == '.')) {
    ++i;
  }
  if (uri.substr(i, 3) != "://") return std::string_view::npos;
  return i + 3;
}

std::size_t authority_end(std::string_view uri, std::size_t start) {
  std::size_t end = uri.find_first_of("/?#", start);
  return end == std::string_view::npos ? uri.size() : end;
}

}  // namespace

std::optional<std::string> uri_origin(std::string_view uri) {
  std::size_t start = authority_start(uri);
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t end = authority_end(uri, start);
  std::string_view authority = uri.substr(start, end - start);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  for (char c : authority) {
    // Bytes up to 0x20 are control characters and space.
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return std::nullopt;
  }
  std::string out;
  out.reserve(end);
  for (std::size_t i = 0; i < end; ++i) out.push_back(lower(uri[i]));
  return out;
}

bool on_origin(std::string_view uri, std::string_view origin) {
  auto o = uri_origin(uri);
  return o && *o == origin;
}

std::string_view after_origin(std::string_view uri) {
  std::size_t start = authority_start(uri);
  if (start == std::string_view::npos) return {};
  return uri.substr(authority_end(uri, start));
}

}  // namespace orv::platform
