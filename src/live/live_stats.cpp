/*
 * Turns the adapter's counters into the live statistics object, and builds the live_stats reply
 * from a snapshot copy. Any value that is missing or non-finite becomes JSON null, so the objects
 * keep all their keys.
 */
#include "live/live_stats.hpp"

#include <cmath>

#include "live/adapter_state.hpp"
#include "live/json_number.hpp"

namespace orv::live {
namespace {

json::Value pipeline_json(const audio::PipelineCounters& c) {
  return json::Value::object({
      {"audio_frames", c.audio_frames},
      {"synth_silence_frames", c.synth_silence_frames},
      {"underruns", c.underruns},
      {"overflow_count", c.overflow_count},
      {"reconnect_count", c.reconnect_count},
      {"audio_drop_samples", c.audio_drop_samples},
      {"entry_aligns", c.entry_aligns},
      {"depth_trims", c.depth_trims},
      {"depth_trim_ms", number_or_null(c.depth_trim_ms)},
      {"depth_floor_last", c.depth_floor_last ? json::Value(*c.depth_floor_last) : json::Value(nullptr)},
  });
}

}  // namespace

json::Value live_stats_json(const AdapterState& st) {
  // Without a pipeline the counters are all zero, and without a queue `mailbox_dropped` is 0.
  audio::PipelineCounters counters = st.pipeline ? st.pipeline->snapshot() : audio::PipelineCounters{};
  std::uint64_t dropped = st.queue ? st.queue->dropped() : 0;
  json::Value v = json::Value::object({
      {"fed_frames", st.fed_frames},
      {"muted_frames", st.muted_frames},
      {"unready_frames", st.unready_frames},
      {"mailbox_dropped", dropped},
      {"audio_uplink", st.audio_uplink},
      {"packets", st.packets},
      {"encode_errors", st.encode_errors},
      {"results", st.results},
      {"seg", st.seg},
      {"fed_overrun", st.fed_overrun},
      {"asr", asr_state_name(st.asr_phase)},
      {"worker_pid", st.worker_pid},
      {"restarts_60s", static_cast<std::uint64_t>(st.restart_times.size())},
  });
  v["pipeline"] = pipeline_json(counters);
  // A non-finite clock reading gives ts_ms null.
  v["ts_ms"] = number_or_null(st.epoch_now());
  return v;
}

json::Value live_stats_reply(const LiveSnapshotSlots& slots, std::string_view mode, double rtt_ms,
                             double hangover_ms) {
  // An empty slot becomes null, for example before any capture state was published.
  auto slot = [](const std::optional<json::Value>& s) { return s ? *s : json::Value(nullptr); };
  // Values of 0, below 0, NaN or infinity give null; 12.5 stays 12.5.
  json::Value rtt = (rtt_ms > 0.0 && std::isfinite(rtt_ms)) ? json::Value(rtt_ms) : json::Value(nullptr);
  // 0, negatives and NaN all fail `> 0` and become 300; +infinity passes it and is then written as
  // null.
  double h = hangover_ms > 0.0 ? hangover_ms : kDefaultHangoverMs;
  json::Value hangover = std::isinf(h) ? json::Value(nullptr) : json::Value(h);
  return json::Value::object({
      {"asr_state", slot(slots.asr_state)},
      {"capture_state", slot(slots.capture_state)},
      {"hangover_ms", hangover},
      {"mode", mode},
      {"rtt_ms", rtt},
      {"stats", slot(slots.stats)},
  });
}

}  // namespace orv::live
