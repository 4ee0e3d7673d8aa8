#include <exception>
#include <optional>
#include <string_view>

#include "json/json.hpp"

namespace orv::json {
namespace {

// Bracket depth outside strings. Exact for JSON text; for anything else the parser rejects the
// text anyway. Done before parsing so a hostile depth costs one linear scan and nothing more.
// Also true for a NUL byte, which JSON never holds raw and nlohmann takes for the end of input.
bool unfit_for_parser(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (c == '\0') return true;
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > kMaxDepth) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace

std::optional<Value> parse(std::string_view text) {
  // nlohmann skips a leading byte order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (unfit_for_parser(text)) return std::nullopt;
  try {
    Value v = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) return std::nullopt;
    return v;
  } catch (const std::exception&) {  // allocation failure; parse errors come back as discarded
    return std::nullopt;
  }
}

std::optional<Value> parse_bytes(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return parse(text);
}

}  // namespace orv::json
