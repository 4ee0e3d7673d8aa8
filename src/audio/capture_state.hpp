#pragma once
// What the capture thread keeps about its device and backlog; nothing else touches it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "audio/loopback_capture.hpp"
#include "audio/pipeline_stats.hpp"
#include "audio/resampler.hpp"
#include "base/result.hpp"

namespace orv::audio {

// Entries per anchor ring.
inline constexpr std::size_t kAnchorRingSize = 256;

struct CaptureState {
  explicit CaptureState(platform::LoopbackDevice& d) : device(d) {}

  LoopbackCapture device;
  std::optional<Resampler> resampler;  // device rate → target rate
  double ratio = 1.0;                  // device frames per output frame
  std::vector<float> pending;          // mono backlog at the target rate, oldest first
  std::uint64_t device_frames_total = 0;  // mono device frames appended since the (re)open
  std::uint64_t consumed_frames = 0;      // output frames taken off `pending` since then
  std::deque<double> anchor_frames;       // device_frames_total after each appended packet
  std::deque<double> anchor_ms;           // epoch ms at which that packet was read
  PipelineCounters counters;              // the thread's working copy
};

// Opens the device and sets up the resampler to `target_rate`, renewing the totals and the rings.
// The error text on failure, the device then closed.
Result<void, std::string> open_capture_device(CaptureState& st, std::uint32_t target_rate);

// Downmixes one drained packet, records its anchor and appends its resampled audio to `pending`.
void capture_append(CaptureState& st, const CapturePacket& packet, double anchor_epoch_ms);

// Epoch ms at which the sample that ends at `consumed_frames` was captured, interpolated between
// the anchors; nothing without anchors.
std::optional<double> chunk_capture_ms(const CaptureState& st);

}  // namespace orv::audio
