// Placeholder until the real writer lands.
#include "json/json.hpp"

namespace orv::json {
// Indent -1 gives compact text, ensure_ascii false leaves UTF-8 unescaped, and replace writes
// U+FFFD for invalid UTF-8 instead of throwing.
std::string write(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }
std::string write(const Record& v) { return v.dump(-1, ' ', false, Record::error_handler_t::replace); }
std::string write_double(double d) { return Value(d).dump(); }
std::string format_shortest_decimal(double d) { return Value(d).dump(); }
std::optional<Value> parse(std::string_view text) {
  // With allow_exceptions false, a parse error returns a discarded value.
  auto v = Value::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}
}  // namespace orv::json
