#pragma once
// The latest capture, recognizer and statistics objects of a live session, written by the adapter
// thread and read by `live_stats` and the uplink's resync after a reconnect.
//
// Lock order: GwState -> workers slot -> LiveSnapshot -> LiveQueue. The mutex is held only to copy
// or replace slots; nothing else is done under it.

#include <mutex>
#include <optional>

#include "json/json.hpp"

namespace orv::live {

struct LiveSnapshotSlots {
  std::optional<json::Value> capture_state;
  std::optional<json::Value> asr_state;
  std::optional<json::Value> capture_status;
  std::optional<json::Value> stats;

  bool operator==(const LiveSnapshotSlots&) const = default;
};

class LiveSnapshot {
 public:
  // All four slots together, as one consistent copy.
  LiveSnapshotSlots copy() const {
    std::lock_guard lock(mu_);
    return slots_;
  }
  // The two capture slots change together, so readers never see one without the other.
  void set_capture(json::Value capture_state, json::Value capture_status) {
    std::lock_guard lock(mu_);
    slots_.capture_state = std::move(capture_state);
    slots_.capture_status = std::move(capture_status);
  }
  void set_asr_state(json::Value asr_state) {
    std::lock_guard lock(mu_);
    slots_.asr_state = std::move(asr_state);
  }
  void set_stats(json::Value stats) {
    std::lock_guard lock(mu_);
    slots_.stats = std::move(stats);
  }

 private:
  mutable std::mutex mu_;
  LiveSnapshotSlots slots_;
};

}  // namespace orv::live
