#pragma once
// The live statistics object the adapter builds every 5 s and at its end, and the reply of the
// `live_stats` command built from a session's snapshot.

#include <string_view>

#include "json/json.hpp"
#include "live/live_snapshot.hpp"

namespace orv::live {

struct AdapterState;

inline constexpr double kDefaultHangoverMs = 300.0;

// The statistics object (sorted keys); reads the adapter's counters, the queue's `dropped` and a
// copy of the capture counters. Cannot fail.
json::Value live_stats_json(const AdapterState& st);

// The `live_stats` reply: {asr_state, capture_state, hangover_ms, mode, rtt_ms, stats}. Slots come
// from LiveSnapshot::copy() (taken under the workers-slot lock); `rtt_ms` and `hangover_ms` are
// the link's values as stored (this applies the "> 0 and finite" and "else 300" rules).
json::Value live_stats_reply(const LiveSnapshotSlots& slots, std::string_view mode, double rtt_ms,
                             double hangover_ms);

}  // namespace orv::live
