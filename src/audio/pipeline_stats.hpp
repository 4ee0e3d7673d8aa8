#pragma once
// The capture thread's counters, shared with the live statistics.

#include <cstdint>
#include <mutex>
#include <optional>

namespace orv::audio {

// In the order the live statistics report them.
struct PipelineCounters {
  std::uint64_t audio_frames = 0;          // real chunks emitted
  std::uint64_t synth_silence_frames = 0;  // silence chunks emitted
  std::uint64_t underruns = 0;             // less than a chunk buffered at a deadline while flowing
  std::uint64_t overflow_count = 0;        // packets the device flagged discontinuous
  std::uint64_t reconnect_count = 0;       // successful reopens
  std::uint64_t audio_drop_samples = 0;    // samples dropped by the backlog cap
  std::uint64_t entry_aligns = 0;
  std::uint64_t depth_trims = 0;
  double depth_trim_ms = 0.0;
  std::optional<std::uint64_t> depth_floor_last;  // smallest backlog of the last trim window

  bool operator==(const PipelineCounters&) const = default;
};

// The thread copies its working counters in after every 32nd chunk and once at its end.
class PipelineStats {
 public:
  PipelineCounters snapshot() const {
    std::lock_guard lock(mu_);
    return counters_;
  }
  void store(const PipelineCounters& c) {
    std::lock_guard lock(mu_);
    counters_ = c;
  }

 private:
  mutable std::mutex mu_;
  PipelineCounters counters_;
};

}  // namespace orv::audio
