#pragma once
// The failure of one knowledge-card lookup, as the page receives it.

#include <cstdint>
#include <string>

#include "json/json.hpp"

namespace orv::cards {

struct CardError {
  std::string kind;    // snake_case code, or the gateway's own code
  std::string reason;  // for the user
  std::string origin;  // the gateway's `origin`, empty when it gave none
  std::uint16_t status = 0;  // HTTP status of a refused reply (404 for a term missing from the fixture)

  bool operator==(const CardError&) const = default;
};

// {"kind","origin","reason","status"}
json::Value card_error_json(const CardError& e);

}  // namespace orv::cards
