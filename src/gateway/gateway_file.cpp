/*
 * Reads the gateway file and checks that it is a JSON object with exactly one string field,
 * "gw_url". read_gateway_file reads every byte and rejects invalid UTF-8. parse_gateway_file
 * strips leading byte order marks and runs a SAX pass that only checks syntax. check_structure
 * then walks the raw text with Scanner, which relies on that pass, to report unknown, duplicate,
 * missing or mistyped fields with a line and column.
 */
#include "gateway/gateway_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>

#include "json/json.hpp"
#include "json/utf8.hpp"

namespace orv::gateway {
namespace {

std::string errno_text(int e) { return std::generic_category().message(e); }

// Only the syntax matters here: the structure is checked on the text afterwards, so that
// positions can be named. Nothing is built, so any depth is harmless.
class SyntaxCheck final : public json::Value::json_sax_t {
 public:
  // The parse message, which stays empty unless parse_error runs.
  std::string error;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Returning false makes sax_parse stop and return false.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what.front() == '[') {
      std::size_t close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    // The quoted input can end inside a UTF-8 sequence.
    error = json::to_valid_utf8(what);
    return false;
  }
};

// Walks a text already known to be valid JSON.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  std::size_t pos() const { return i_; }
  // Returns '\0' past the end, which stops the callers' loops without reading out of range.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void advance() { ++i_; }

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }

  // The whole value starting here, as text.
  std::string_view take_value() {
    // Strings are skipped as a whole, containers are matched by depth, and scalars run until a
    // delimiter or whitespace.
    std::size_t start = i_;
    if (peek() == '"') {
      skip_string();
    } else if (peek() == '{' || peek() == '[') {
      std::size_t depth = 0;
      while (i_ < s_.size()) {
        char c = s_[i_];
        // Strings are skipped whole so brackets inside them do not change the depth.
        if (c == '"') {
          skip_string();
          continue;
        }
        ++i_;
        if (c == '{' || c == '[') ++depth;
        // Example: for {"a":[1]} the depth goes 1, 2, 1, 0 and the scan stops just after the last
        // brace.
        if ((c == '}' || c == ']') && --depth == 0) break;
      }
    } else {
      while (i_ < s_.size() && std::string_view(",]} \t\r\n").find(s_[i_]) == std::string_view::npos) {
        ++i_;
      }
    }
    return s_.substr(start, i_ - start);
  }

  // "line L, column C" of an offset; columns count characters.
  std::string where(std::size_t offset) const {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t k = 0; k < offset && k < s_.size(); ++k) {
      auto c = static_cast<unsigned char>(s_[k]);
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++column;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

 private:
  // Starts on the opening quote and ends just past the closing one; a backslash skips the next
  // character, so \" does not end the string.
  void skip_string() {
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') i_ += (s_[i_] == '\\') ? 2 : 1;
    ++i_;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Names a value's type by its first character; anything not listed reads as a number.
const char* type_name(char first) {
  switch (first) {
    case '{': return "an object";
    case '[': return "an array";
    case '"': return "a string";
    case 't':
    case 'f': return "a boolean";
    case 'n': return "null";
    default: return "a number";
  }
}

// A JSON string token, decoded.
std::string decode_string(std::string_view token) {
  auto v = json::parse(token);
  return (v && v->is_string()) ? v->get<std::string>() : std::string();
}

Result<std::string, std::string> check_structure(std::string_view text) {
  Scanner sc(text);
  sc.skip_ws();
  if (sc.peek() != '{') {
    return err("expected an object with the single key \"gw_url\", found " +
               std::string(type_name(sc.peek())) + " at " + sc.where(sc.pos()));
  }
  sc.advance();
  sc.skip_ws();
  std::optional<std::string> gw_url;
  while (sc.peek() == '"') {
    const std::size_t key_pos = sc.pos();
    const std::string key = decode_string(sc.take_value());
    sc.skip_ws();
    // Valid JSON guarantees a colon here, so it is stepped over unchecked.
    sc.advance();  // ':'
    sc.skip_ws();
    const std::size_t value_pos = sc.pos();
    const std::string_view value = sc.take_value();
    // Any other key is rejected at its own position, before its value's type is looked at.
    if (key != "gw_url") {
      return err("unknown field " + json::write(json::Value(key)) +
                 " (the only key allowed is \"gw_url\") at " + sc.where(key_pos));
    }
    // The SAX pass accepts repeated keys, so a second "gw_url" is caught here and reported at its
    // key.
    if (gw_url) return err("duplicate field \"gw_url\" at " + sc.where(key_pos));
    if (value.empty() || value.front() != '"') {
      return err("invalid type for \"gw_url\": expected a string, found " +
                 std::string(type_name(value.empty() ? '\0' : value.front())) + " at " +
                 sc.where(value_pos));
    }
    gw_url = decode_string(value);
    sc.skip_ws();
    // Without a comma the closing brace follows, and the loop ends.
    if (sc.peek() != ',') break;
    sc.advance();
    sc.skip_ws();
  }
  if (!gw_url) return err("missing field \"gw_url\" at " + sc.where(sc.pos()));
  return std::move(*gw_url);
}

}  // namespace

GatewayFile read_gateway_file(const std::filesystem::path& path) {
  GatewayFile out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is not an error: the default GatewayFile is returned with no error text.
    if (errno == ENOENT) return out;
    out.state = GatewayFile::State::Unreadable;
    out.error = errno_text(errno);
    return out;
  }
  std::string text;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      out.state = GatewayFile::State::Unreadable;
      out.error = errno_text(errno);
      ::close(fd);
      return out;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Invalid UTF-8 makes the file Unreadable, so the parser only ever sees valid UTF-8 text.
  if (!json::is_valid_utf8(text)) {
    out.state = GatewayFile::State::Unreadable;
    out.error = "the content is not valid UTF-8";
    return out;
  }
  out.state = GatewayFile::State::Read;
  out.text = std::move(text);
  return out;
}

Result<std::string, std::string> parse_gateway_file(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  SyntaxCheck check;
  try {
    // check_structure relies on this pass having accepted the whole text.
    if (!json::Value::sax_parse(text.begin(), text.end(), &check)) {
      if (check.error.empty()) check.error = "not JSON";
      return err(std::move(check.error));
    }
  } catch (const std::exception& e) {
    // An exception thrown during the parse becomes the error text instead of escaping.
    return err(std::string(e.what()));
  }
  return check_structure(text);
}

}  // namespace orv::gateway
