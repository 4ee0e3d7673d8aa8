#pragma once
// The knowledge cards of the demo interview: GET /v1/card?term=... answers from a fixed set.

#include <string>
#include <string_view>
#include <vector>

#include "cli/demo_auth.hpp"
#include "devgw/devgw.hpp"

namespace orv::devgw {

struct DemoCard {
  std::string term;
  std::string card_json;  // {"source","definition","why","followups","tips","reviewed","tier"}
};

// Every term the demo answers mark as a term span has a card here.
const std::vector<DemoCard>& demo_cards();

// The value of `key` in a form-encoded query ("+" is a space, %XX a byte); empty when absent.
std::string form_value(std::string_view query, std::string_view key);

// Answers one card request: 200 with the card, 400 without a term, 404 (detail error
// "not_found") for an unknown term.
Response demo_card_response(const Request& request);

// Routes GET /v1/card, behind the same login guard as the other /v1/ paths.
// `auth` must outlive the server.
void install_demo_cards(Server& server, const DemoAuth& auth);

}  // namespace orv::devgw
