/*
 * Implements environment reading and white-space trimming. ProcessEnv wraps getenv, and
 * process_env hands out one shared static instance. trimmed combines get with trim_view so that
 * blank values count as unset. Trimming works on UTF-8 bytes and recognises ASCII white space plus
 * a fixed list of multi-byte sequences at either end.
 */
#include "platform/env.hpp"

#include <cstdlib>
#include <string>

namespace orv::platform {

std::optional<std::string> ProcessEnv::get(std::string_view name) const {
  // getenv needs a NUL-terminated name, so the view is copied into a std::string first.
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

const Env& process_env() {
  // A function-local static, so it is created once on first use and every caller gets the same
  // object.
  static const ProcessEnv env;
  return env;
}

namespace {

// Length of a white-space code point at the start of `s`, or 0. Covers ASCII and the Unicode
// White_Space characters that appear in pasted settings (NBSP, ideographic space, line separators).
std::size_t ws_prefix(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  // Covers space plus tab, line feed, vertical tab, form feed and carriage return.
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto starts = [&](std::string_view p) { return s.substr(0, p.size()) == p; };
  for (std::string_view p : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                             "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
    if (starts(p)) return p.size();
  }
  // Example: the bytes E2 80 83 give 3, while E2 80 8B falls outside the range and gives 0.
  if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80) {
    unsigned char c2 = static_cast<unsigned char>(s[2]);
    if (c2 >= 0x80 && c2 <= 0x8A) return 3;  // U+2000..U+200A
  }
  return 0;
}

std::size_t ws_suffix(std::string_view s) {
  // Tries tails of 1, 2 and 3 bytes. A tail counts only if ws_prefix consumes all of it, so a
  // 1-byte tail matches only ASCII white space.
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    std::string_view tail = s.substr(s.size() - n);
    if (ws_prefix(tail) == n) return n;
  }
  return 0;
}

}  // namespace

std::string_view trim_view(std::string_view s) {
  while (std::size_t n = ws_prefix(s)) s.remove_prefix(n);
  while (std::size_t n = ws_suffix(s)) s.remove_suffix(n);
  return s;
}

std::optional<std::string> trimmed(const Env& env, std::string_view name) {
  auto v = env.get(name);
  if (!v) return std::nullopt;
  std::string_view t = trim_view(*v);
  // A value made only of white space is treated the same as an unset variable.
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace orv::platform
