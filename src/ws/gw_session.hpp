#pragma once
// The running live session, as stored in GwState's slot by the session start. The session task,
// the uplink task, the writer task and the replay player keep their own shares of what they use,
// so taking the session out of the slot stops nothing by itself.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "evidence/evidence_log.hpp"
#include "ws/gw_state.hpp"
#include "ws/link_state.hpp"
#include "ws/live_workers.hpp"
#include "ws/writer_slot.hpp"

namespace orv::ws {

using Flag = std::shared_ptr<std::atomic<bool>>;

struct GwSession {
  std::shared_ptr<WorkersSlot> workers;
  std::shared_ptr<LinkState> link;
  std::string mode;  // the gw_connect argument, or "replay"
  // In a dialled session the very slot that `link` holds; in replay mode a slot whose channel
  // has no receiver.
  std::shared_ptr<WriterSlot> writer;
  Flag user_stop;
  Flag paused;
  Flag ended;
  evidence::EvidenceLog evidence;
  // Replay mode only: gw_disconnect sets it and the player stops at its next step.
  Flag replay_stop;

  GwSession() = default;
  GwSession(const GwSession&) = delete;
  GwSession& operator=(const GwSession&) = delete;
  // Parts are let go in the order of the fields above.
  ~GwSession() {
    workers.reset();
    link.reset();
    writer.reset();
    user_stop.reset();
    paused.reset();
    ended.reset();
    evidence = {};
    replay_stop.reset();
  }
};

inline Flag new_flag(bool value) { return std::make_shared<std::atomic<bool>>(value); }

// A copy of the stored session's evidence log (its sender and path), if a session is stored.
std::optional<evidence::EvidenceLog> stored_session_evidence(GwState& state);

}  // namespace orv::ws
