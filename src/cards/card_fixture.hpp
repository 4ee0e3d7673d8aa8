#pragma once
// Answering a card lookup from a local JSON file: {"cards": {term: card, ...}}.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "cards/card_error.hpp"
#include "json/json.hpp"

namespace orv::cards {

// Reads the file anew; the card for `term`, or the fixture's CardError.
Result<json::Value, CardError> fixture_lookup(const std::string& path, std::string_view term);

}  // namespace orv::cards
