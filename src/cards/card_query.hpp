#pragma once
// The card URL with its `term` query.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orv::cards {

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" stay, a space becomes "+",
// every other byte is percent-encoded in upper case.
std::string form_encode(std::string_view text);

// "{http_base}/v1/card", checked as a URL, with "term=..." appended; the error is the parser's.
Result<std::string, std::string> card_request_url(std::string_view card_url, std::string_view term);

}  // namespace orv::cards
