/*
 * Parses an absolute URL into a Url by a per-character state machine with the WHATWG URL states,
 * with no base URL, so relative input fails. parse_url rejects invalid UTF-8, strips surrounding
 * controls and all tabs and newlines, then runs Parser. Parser::run feeds step one byte at a time
 * and then kEof. A state may move p_ back to re-read a byte in the next state, or forward to skip
 * one. Bytes gather in buffer_ until a delimiter turns them into the scheme, credentials, host,
 * port or a path segment of url_, and Url's accessors rebuild the text from those parts.
 */
#include "gateway/url.hpp"

#include <charconv>
#include <utility>

#include "gateway/url_percent.hpp"
#include "json/utf8.hpp"

namespace orv::gateway {
namespace {

// at() returns this for any position outside the input, and the final step receives it so each
// state can flush its buffer.
constexpr int kEof = -1;

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// Only ASCII letters change; every other value, including non-ASCII bytes, passes through
// unchanged.
char to_lower(int c) {
  return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
}

// A port equal to the scheme's default is dropped during parsing; "file" has no default.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Accepts '|' as well as ':'; Path rewrites it to ':' in the first segment of a file URL, so "c|"
// becomes "c:".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

// Percent-encoded dots count, in either case, so "%2E" acts like "." and ".%2e" like "..".
bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string preprocess(std::string_view input) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

class Parser {
 public:
  // n_ and p_ are signed so stepping back never wraps around.
  explicit Parser(std::string input) : in_(std::move(input)), n_(static_cast<long>(in_.size())) {}

  Result<Url, std::string> run();

 private:
  // Bytes come back as 0..255, so they can never equal kEof.
  int at(long i) const {
    return (i >= 0 && i < n_) ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]) : kEof;
  }
  // Looks at the character after the current one without consuming it.
  bool remaining_starts_with(char c) const { return at(p_ + 1) == c; }
  bool special() const { return is_special_scheme(url_.scheme); }
  // A backslash counts as a slash only for special schemes.
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
  void shorten_path();
  Result<Ok, std::string> step(int c);

  std::string in_;
  long n_;
  long p_ = 0;
  State state_ = State::SchemeStart;
  std::string buffer_;
  // These flags carry state across characters: several '@' for the credentials, and brackets so
  // that a ':' inside an IPv6 literal does not start the port.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  Url url_;
};

// Drops the last segment for "..", except that a file URL whose only segment is a drive such as
// "c:" keeps it, so ".." cannot climb above the drive.
void Parser::shorten_path() {
  auto& path = url_.path;
  if (url_.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  if (!path.empty()) path.pop_back();
}

Result<Url, std::string> Parser::run() {
  // step also runs at p_ == n_ with kEof. If that step moves p_ back below n_, the loop goes round
  // again, and the new state sees kEof too.
  for (p_ = 0;; ++p_) {
    auto r = step(at(p_));
    if (!r) return err(std::move(r).error());
    if (p_ >= n_) break;
  }
  return std::move(url_);
}

Result<Ok, std::string> Parser::step(int c) {
  switch (state_) {
    case State::SchemeStart:
      // Without a base URL there is nothing to resolve against, so anything but a letter first
      // fails.
      if (!is_alpha(c)) return err(std::string("relative URL without a scheme"));
      buffer_ += to_lower(c);
      state_ = State::Scheme;
      return Ok{};

    case State::Scheme:
      if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += to_lower(c);
        return Ok{};
      }
      // A missing ':' or a stray character fails the same way; the scheme is lower-cased, so
      // "HTTP:" becomes http.
      if (c != ':') return err(std::string("relative URL without a scheme"));
      url_.scheme = std::move(buffer_);
      buffer_.clear();
      if (url_.scheme == "file") {
        state_ = State::File;
      } else if (special()) {
        state_ = State::SpecialAuthoritySlashes;
      } else if (remaining_starts_with('/')) {
        state_ = State::PathOrAuthority;
        ++p_;
      } else {
        url_.opaque_path = std::string();
        state_ = State::OpaquePath;
      }
      return Ok{};

    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && remaining_starts_with('/')) {
        ++p_;
      } else {
        --p_;
      }
      return Ok{};

    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --p_;
      }
      return Ok{};

    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --p_;
      }
      return Ok{};

    // At '@', everything buffered so far is credentials: the first ':' splits username from
    // password, and the rest is percent-encoded into the current field. A later '@' means the
    // earlier one belonged to the credentials, so it is put back as "%40" ahead of the new buffer.
    case State::Authority:
      if (c == '@') {
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (char b : buffer_) {
          if (b == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          std::string& target = password_token_seen_ ? url_.password : url_.username;
          append_percent_encoded(target, static_cast<unsigned char>(b), EncodeSet::Userinfo);
        }
        buffer_.clear();
        return Ok{};
      }
      if (c == kEof || is_slash(c) || c == '?' || c == '#') {
        if (at_sign_seen_ && buffer_.empty()) return err(std::string("credentials without a host"));
        p_ -= static_cast<long>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
        return Ok{};
      }
      buffer_ += static_cast<char>(c);
      return Ok{};

    case State::Host:
      // Outside brackets, ':' ends the host and starts the port; an empty host there fails for
      // every scheme.
      if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return err(std::string("empty host"));
        auto host = parse_host(buffer_, special());
        if (!host) return err(std::move(host).error());
        url_.host = std::move(host).value();
        buffer_.clear();
        state_ = State::Port;
        return Ok{};
      }
      // Only special schemes reject an empty host at this point; --p_ hands the delimiter to
      // PathStart.
      if (c == kEof || is_slash(c) || c == '?' || c == '#') {
        --p_;
        if (special() && buffer_.empty()) return err(std::string("empty host"));
        auto host = parse_host(buffer_, special());
        if (!host) return err(std::move(host).error());
        url_.host = std::move(host).value();
        buffer_.clear();
        state_ = State::PathStart;
        return Ok{};
      }
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
      return Ok{};

    case State::Port:
      if (is_digit(c)) {
        // Leading zeros carry no value; more than eight digits are out of range anyway.
        if (buffer_ == "0") buffer_.clear();
        if (buffer_.size() < 8) buffer_ += static_cast<char>(c);
        return Ok{};
      }
      if (c == kEof || is_slash(c) || c == '?' || c == '#') {
        if (!buffer_.empty()) {
          unsigned long port = 0;
          // At most eight digits, with leading zeros dropped, so from_chars cannot overflow and
          // values above 65535 are still caught. "08080" parses as 8080, while "99999999" fails.
          std::from_chars(buffer_.data(), buffer_.data() + buffer_.size(), port);
          if (port > 65535) return err(std::string("port out of range (above 65535)"));
          auto def = default_port(url_.scheme);
          if (def && *def == port) {
            url_.port.reset();
          } else {
            url_.port = static_cast<std::uint16_t>(port);
          }
          buffer_.clear();
        }
        state_ = State::PathStart;
        --p_;
        return Ok{};
      }
      // Any other character, as in "h:8a", fails.
      return err(std::string("invalid port number"));

    case State::File:
      // A file URL always gets a host, empty unless FileHost fills it.
      url_.host = UrlHost{};
      if (c == '/' || c == '\\') {
        state_ = State::FileSlash;
      } else {
        state_ = State::Path;
        --p_;
      }
      return Ok{};

    case State::FileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::FileHost;
      } else {
        state_ = State::Path;
        --p_;
      }
      return Ok{};

    case State::FileHost:
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --p_;
        if (is_windows_drive_letter(buffer_)) {
          // The drive letter stays in the buffer and becomes the first path segment.
          state_ = State::Path;
        } else if (buffer_.empty()) {
          url_.host = UrlHost{};
          state_ = State::PathStart;
        } else {
          auto host = parse_host(buffer_, true);
          if (!host) return err(std::move(host).error());
          if (host->kind == UrlHost::Kind::Domain && host->text == "localhost") host->text.clear();
          url_.host = std::move(host).value();
          buffer_.clear();
          state_ = State::PathStart;
        }
        return Ok{};
      }
      buffer_ += static_cast<char>(c);
      return Ok{};

    case State::PathStart:
      if (special()) {
        state_ = State::Path;
        // For special schemes a path always starts. A leading slash or backslash is consumed, and
        // anything else is re-read as the first path character.
        if (c != '/' && c != '\\') --p_;
      } else if (c == '?') {
        url_.query = std::string();
        state_ = State::Query;
      } else if (c == '#') {
        url_.fragment = std::string();
        state_ = State::Fragment;
      } else if (c != kEof) {
        state_ = State::Path;
        if (c != '/') --p_;
      }
      return Ok{};

    case State::Path:
      // "..". removes the previous segment and "." adds nothing. When either ends the path, an
      // empty segment keeps a trailing '/'. "/a/b/.." gives segments [a, ""] and pathname "/a/".
      if (c == kEof || is_slash(c) || c == '?' || c == '#') {
        const bool slash = is_slash(c);
        if (is_double_dot(buffer_)) {
          shorten_path();
          if (!slash) url_.path.emplace_back();
        } else if (is_single_dot(buffer_)) {
          if (!slash) url_.path.emplace_back();
        } else {
          if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
            buffer_[1] = ':';
          }
          url_.path.push_back(buffer_);
        }
        buffer_.clear();
        if (c == '?') {
          url_.query = std::string();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::Fragment;
        }
        return Ok{};
      }
      // Bytes are encoded as they arrive, so the dot checks above compare encoded text; this is
      // why the "%2e" forms are recognised.
      append_percent_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
      return Ok{};

    case State::OpaquePath:
      if (c == '?') {
        url_.query = std::string();
        state_ = State::Query;
      } else if (c == '#') {
        url_.fragment = std::string();
        state_ = State::Fragment;
      } else if (c != kEof) {
        // opaque_path was set to an empty string in Scheme, the only way into this state, so it
        // always has a value here.
        append_percent_encoded(*url_.opaque_path, static_cast<unsigned char>(c),
                               EncodeSet::C0Control);
      }
      return Ok{};

    case State::Query:
      // The query is kept raw and encoded as a whole at '#' or at the end, with the set chosen by
      // whether the scheme is special.
      if (c == '#' || c == kEof) {
        *url_.query += percent_encode(buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        buffer_.clear();
        if (c == '#') {
          url_.fragment = std::string();
          state_ = State::Fragment;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      return Ok{};

    case State::Fragment:
      if (c != kEof) {
        append_percent_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
      }
      return Ok{};
  }
  return Ok{};
}

}  // namespace

// These same six schemes drive backslash handling, the empty-host check and the authority path in
// Parser.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool Url::special() const { return is_special_scheme(scheme); }

// Empty when there is no host at all, as for "mailto:x".
std::string Url::hostname() const { return host ? serialize_host(*host) : std::string(); }

std::string Url::pathname() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const std::string& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

// "//" is written only when a host exists. Without one, a path whose first segment is empty gets
// "/." in front, so ["", "x"] gives "scheme:/.//x", which cannot be read back as an authority.
std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += serialize_host(*host);
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url, std::string> parse_url(std::string_view input) {
  // The UTF-8 check runs on the raw input; after it, the parser works on bytes.
  if (!json::is_valid_utf8(input)) return err(std::string("not valid UTF-8"));
  return Parser(preprocess(input)).run();
}

}  // namespace orv::gateway
