#pragma once
// The settings and shared handles the session start hands to the capture thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/pipeline_stats.hpp"
#include "live/live_queue.hpp"

namespace orv::audio {

struct CaptureConfig {
  std::vector<double> reopen_backoff_s{0.2, 0.5, 1.0, 2.0};  // one reopen attempt per entry
  std::uint64_t depth_floor_chunks = 1;
  std::uint64_t depth_max_chunks = 8;
  std::uint64_t max_lag_chunks = 4;
  double wait_slice_s = 0.002;
  double device_check_s = 1.0;
  std::uint64_t trim_window_chunks = 156;  // 0: no trimming
  std::uint64_t trim_min_frames = 16;
  double trim_max_ms = 2.0;
  std::uint32_t target_rate = 16000;
  std::uint32_t chunk_ms = 32;
  bool align_on_entry = true;

  std::shared_ptr<std::atomic<bool>> stop;    // set by the session's stopper
  std::shared_ptr<live::LiveQueue> queue;     // the session's mailbox
  std::shared_ptr<PipelineStats> stats;       // read by the live statistics
};

// Values derived from the settings, fixed for the thread's life.
struct CaptureSizes {
  std::uint64_t chunk_frames = 0;
  std::uint64_t floor_frames = 0;
  std::uint64_t cap_frames = 0;
  double chunk_s = 0.0;
};

CaptureSizes capture_sizes(const CaptureConfig& cfg);

}  // namespace orv::audio
