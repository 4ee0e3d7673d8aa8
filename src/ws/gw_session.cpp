/*
 * Copies the stored session's evidence log out under the state mutex, so the caller can use the
 * copy without holding the lock.
 */
#include "ws/gw_session.hpp"

namespace orv::ws {

std::optional<evidence::EvidenceLog> stored_session_evidence(GwState& state) {
  std::lock_guard lock(state.mu);
  if (!state.session) return std::nullopt;
  return state.session->evidence;
}

}  // namespace orv::ws
