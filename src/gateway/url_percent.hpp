#pragma once
// Percent-encoding as URLs use it: the WHATWG encode sets and byte-wise decoding.

#include <string>
#include <string_view>

namespace orv::gateway {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Whether byte `c` is written as %XX in the given set. Bytes above 0x7E always are, so encoding
// UTF-8 text byte by byte equals encoding it code point by code point.
bool in_encode_set(unsigned char c, EncodeSet set);

// Appends `c` to `out`, as %XX (upper-case hex) when it belongs to `set`.
void append_percent_encoded(std::string& out, unsigned char c, EncodeSet set);

std::string percent_encode(std::string_view text, EncodeSet set);

// Every %XX with two hex digits becomes its byte; anything else is kept as it is.
std::string percent_decode(std::string_view text);

}  // namespace orv::gateway
