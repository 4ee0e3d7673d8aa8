/*
 * Turns a CardError into the JSON object the page receives, with all four fields.
 */
#include "cards/card_error.hpp"

namespace orv::cards {

json::Value card_error_json(const CardError& e) {
  return json::Value::object({{"kind", e.kind}, {"origin", e.origin}, {"reason", e.reason}, {"status", e.status}});
}

}  // namespace orv::cards
