/*
 * Turns the host part of a URL into a UrlHost and back into text. parse_host sends bracketed input
 * to the IPv6 parser and non-special hosts to the opaque check. Special hosts are percent-decoded,
 * lower-cased, checked for forbidden characters, and parsed as IPv4 when their last label looks
 * numeric; otherwise they are kept as a domain. serialize_host and format_ipv6_address share
 * compress_pieces, which picks the zero run written as "::". Failures come back as error strings
 * in the Result.
 */
#include "gateway/url_host.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "gateway/url_percent.hpp"

namespace orv::gateway {
namespace {

using HostResult = Result<UrlHost, std::string>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Runs on percent-decoded text, so '%25' in the input is refused here just like a literal '%'.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Always yields at least one part: "" gives one empty part and a trailing dot gives a final empty
// one, so callers can use back() without a check.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Values above 2^32 only need to be known as too large; saturate instead of overflowing.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

// One part of an IPv4 address: decimal, octal with a leading 0, or hex with 0x.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x" alone is empty after the prefix and reads as 0, a single "0" stays decimal, and "010"
  // reads as 8.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(d);
    // kSaturated exceeds 2^32, the largest limit parse_ipv4 checks, so a saturated value still
    // fails every range check instead of wrapping.
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

bool ends_in_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    // Pure digits count without a radix check, so "09" counts here and then fails in parse_ipv4 as
    // invalid octal.
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

HostResult parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return err(std::string("IPv4 address with more than four parts"));
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return err(std::string("IPv4 address with a part that is not a number"));
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return err(std::string("IPv4 address part above 255"));
  }
  // The last number fills every byte the earlier ones leave, so the limit is 2^24 with two parts
  // and 2^32 with one. E.g. "0x7f.1" gives [127, 1]; 1 < 2^24, and the address is 127 << 24 | 1,
  // written 127.0.0.1.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return err(std::string("IPv4 address out of range"));
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  UrlHost host;
  host.kind = UrlHost::Kind::Ipv4;
  host.ipv4 = static_cast<std::uint32_t>(address);
  return host;
}

HostResult ipv6_error(std::string_view what) {
  return err("invalid IPv6 address: " + std::string(what));
}

// `in` is the text inside the brackets. piece is the index of the next 16-bit piece, and compress
// is where "::" stood; the pieces after it are moved to the end once the text is read.
HostResult parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t end = in.size();

  // A leading "::" is read here whole, and piece 0 is skipped as part of the zero run, so compress
  // is 1.
  if (p < end && in[p] == ':') {
    if (p + 1 >= end || in[p + 1] != ':') return ipv6_error("a single leading colon");
    p += 2;
    ++piece;
    compress = piece;
  }
  while (p < end) {
    if (piece == 8) return ipv6_error("more than eight pieces");
    // A colon where a piece should start is the second of "::", the first having been consumed
    // after the previous piece; the skipped piece belongs to the zero run.
    if (in[p] == ':') {
      if (compress) return ipv6_error("more than one \"::\"");
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < end && hex_value(in[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (p < end && in[p] == '.') {
      if (length == 0) return ipv6_error("an empty part before an IPv4 part");
      // The digits just read were the first IPv4 number, so the parser rewinds and reads dotted
      // decimal, which needs two free pieces.
      p -= length;
      if (piece > 6) return ipv6_error("an IPv4 part after six pieces");
      int numbers_seen = 0;
      while (p < end) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return ipv6_error("a malformed IPv4 part");
          }
        }
        if (p >= end || !is_digit(in[p])) return ipv6_error("a malformed IPv4 part");
        while (p < end && is_digit(in[p])) {
          unsigned number = static_cast<unsigned>(in[p] - '0');
          if (!v4) {
            v4 = number;
          } else if (*v4 == 0) {
            return ipv6_error("a leading zero in the IPv4 part");
          } else {
            v4 = *v4 * 10 + number;
          }
          if (*v4 > 255) return ipv6_error("an IPv4 part above 255");
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return ipv6_error("an IPv4 part with fewer than four numbers");
      break;
    }
    if (p < end && in[p] == ':') {
      ++p;
      if (p >= end) return ipv6_error("a trailing colon");
    } else if (p < end) {
      return ipv6_error("a character that is not a hex digit");
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // E.g. "1::2" leaves [1,0,2,0,0,0,0,0] with compress 2 and piece 3; one swap moves the 2 to
    // index 7, giving [1,0,0,0,0,0,0,2].
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return ipv6_error("fewer than eight pieces");
  }
  UrlHost host;
  host.kind = UrlHost::Kind::Ipv6;
  host.ipv6 = address;
  return host;
}

// '%' is allowed, so existing escapes pass through unchanged; only bytes below 0x20 or above 0x7E
// are then encoded.
HostResult parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_char(static_cast<unsigned char>(c))) {
      return err(std::string("forbidden character in host"));
    }
  }
  UrlHost host;
  host.kind = UrlHost::Kind::Opaque;
  host.text = percent_encode(input, EncodeSet::C0Control);
  return host;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && label.substr(0, 4) == "xn--";
}

// The first run of two or more zero pieces, the longest one (the first among equals).
std::optional<std::size_t> compressed_run(const std::array<std::uint16_t, 8>& pieces,
                                          std::size_t* run_length) {
  std::optional<std::size_t> best;
  // Starting at 1 keeps a single zero piece from qualifying, and the strict > below keeps the
  // first of equal runs; run_length is set even when no run is found.
  std::size_t best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  *run_length = best_len;
  return best;
}

// Lower-case, no leading zeros, at least one digit: 0x00a0 gives "a0" and 0 gives "0".
void append_hex(std::string& out, std::uint16_t v) {
  static constexpr char kHex[] = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    unsigned d = (v >> shift) & 0xF;
    if (d != 0 || started || shift == 0) {
      out += kHex[d];
      started = true;
    }
  }
}

// Colon-separated hex pieces, the longest zero run written as "::".
std::string compress_pieces(const std::array<std::uint16_t, 8>& pieces) {
  std::size_t run_length = 0;
  std::optional<std::size_t> run = compressed_run(pieces, &run_length);
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (run && i == *run) {
      // The previous piece already wrote its ':', so a run in the middle adds one colon, while a
      // run at index 0 writes both. A run ending at index 7 leaves the text ending in "::", e.g.
      // [1,0,0,0,0,0,0,0] gives "1::".
      out += (i == 0) ? "::" : ":";
      i += run_length - 1;
      continue;
    }
    append_hex(out, pieces[i]);
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace

Result<UrlHost, std::string> parse_host(std::string_view input, bool special) {
  // Brackets are checked before the scheme, so non-special URLs can hold an IPv6 host too; "["
  // alone fails here.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') {
      return err(std::string("IPv6 address without its closing bracket"));
    }
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) return parse_opaque_host(input);

  std::string domain = percent_decode(input);
  for (char& c : domain) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      return err(std::string(
          "non-ASCII host name (internationalised domain names are not supported)"));
    }
    // Lower-casing first makes the xn-- check below also catch "XN--".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view label : split_dots(domain)) {
    if (starts_with_ace_prefix(label)) {
      return err(std::string(
          "punycode (xn--) host label (internationalised domain names are not supported)"));
    }
  }
  for (char c : domain) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) {
      return err(std::string("forbidden character in host name"));
    }
  }
  // A numeric-looking last label commits to IPv4: "example.1" fails rather than becoming a domain.
  if (ends_in_number(domain)) return parse_ipv4(domain);
  UrlHost host;
  host.kind = UrlHost::Kind::Domain;
  host.text = std::move(domain);
  return host;
}

std::string format_ipv4_address(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

std::string serialize_host(const UrlHost& host) {
  switch (host.kind) {
    case UrlHost::Kind::Domain:
    case UrlHost::Kind::Opaque: return host.text;
    case UrlHost::Kind::Ipv4: return format_ipv4_address(host.ipv4);
    case UrlHost::Kind::Ipv6: return "[" + compress_pieces(host.ipv6) + "]";
  }
  return host.text;
}

std::string format_ipv6_address(const std::array<std::uint16_t, 8>& pieces) {
  // Mixed notation is used only when the first five pieces are zero and the sixth is 0xFFFF; other
  // addresses use compress_pieces.
  bool mapped = pieces[5] == 0xFFFF;
  for (std::size_t i = 0; i < 5; ++i) mapped = mapped && pieces[i] == 0;
  if (!mapped) return compress_pieces(pieces);
  std::uint32_t v4 = (std::uint32_t{pieces[6]} << 16) | pieces[7];
  return "::ffff:" + format_ipv4_address(v4);
}

}  // namespace orv::gateway
