/*
 * Starts from the placeholder table and replaces the slots that have bodies: the three auth
 * commands and gw_card. Each lambda moves its string arguments into the body.
 */
#include "app/command_table.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "auth/login_commands.hpp"
#include "cards/gw_card.hpp"

namespace orv::app {

CommandBodies command_table() {
  // Starting from not_built keeps every other slot callable; the assignments below override only
  // these four.
  CommandBodies bodies = CommandBodies::not_built();
  bodies.auth_login = [](std::string username, std::string password) {
    return auth::auth_login(std::move(username), std::move(password));
  };
  bodies.auth_logout = [] { return auth::auth_logout(); };
  bodies.auth_status = [] { return auth::auth_status(); };
  bodies.gw_card = [](ws::GwState& state, std::string term, std::uint32_t seq) {
    return cards::gw_card(state, std::move(term), seq);
  };
  return bodies;
}

}  // namespace orv::app
