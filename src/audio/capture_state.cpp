/*
 * Keeps the capture thread's device state. open_capture_device renews the resampler, totals and
 * anchor rings at each open. capture_append downmixes packets, records an anchor of (device frame
 * total, epoch ms) and queues resampled audio in pending. chunk_capture_ms maps consumed output
 * frames back through the ratio onto those anchors to time-stamp chunks.
 */
#include "audio/capture_state.hpp"

#include <algorithm>

#include "audio/capture_errors.hpp"
#include "audio/downmix.hpp"

namespace orv::audio {

Result<void, std::string> open_capture_device(CaptureState& st, std::uint32_t target_rate) {
  if (auto opened = loopback_open(st.device); !opened) return opened;
  auto resampler = resampler_new(st.device.rate, target_rate);
  if (!resampler) {
    // The device is closed here, which keeps the rule that a failed open leaves the device closed.
    loopback_close(st.device);
    return err(unsupported_rate_text(st.device.rate));
  }
  // For example, down 3 and up 1 give a ratio of 3 device frames per output frame.
  st.ratio = static_cast<double>(resampler->down()) / static_cast<double>(resampler->up());
  st.resampler.emplace(std::move(resampler).value());
  // Positions count from the new open, so anchors from the old stream would give wrong times.
  st.device_frames_total = 0;
  st.consumed_frames = 0;
  st.anchor_frames.clear();
  st.anchor_ms.clear();
  return Ok{};
}

void capture_append(CaptureState& st, const CapturePacket& packet, double anchor_epoch_ms) {
  const std::vector<float> mono = downmix(packet.samples, st.device.channels);
  // An empty downmix adds no anchor and leaves the totals as they are.
  if (mono.empty()) return;
  st.device_frames_total += mono.size();
  if (st.anchor_frames.size() >= kAnchorRingSize) {
    st.anchor_frames.pop_front();
    // The guard keeps the two rings the same size, which chunk_capture_ms requires.
    if (!st.anchor_ms.empty()) st.anchor_ms.pop_front();
  }
  st.anchor_frames.push_back(static_cast<double>(st.device_frames_total));
  st.anchor_ms.push_back(packet.read_at * 1000.0 + anchor_epoch_ms);
  // The anchor is recorded even without a resampler, but no audio reaches pending.
  if (!st.resampler) return;
  const std::vector<float> out = resampler_process(*st.resampler, mono);
  st.pending.insert(st.pending.end(), out.begin(), out.end());
}

std::optional<double> chunk_capture_ms(const CaptureState& st) {
  const auto& frames = st.anchor_frames;
  const auto& ms = st.anchor_ms;
  if (frames.empty() || frames.size() != ms.size()) return std::nullopt;
  const double pos = static_cast<double>(st.consumed_frames) * st.ratio;
  // Positions before the first anchor take that anchor's time. The strict test also ensures that
  // lower_bound never returns the first element, so k-1 is valid.
  if (pos <= frames.front()) return ms.front();
  const auto it = std::lower_bound(frames.begin(), frames.end(), pos);
  if (it != frames.end()) {
    const auto k = static_cast<std::size_t>(it - frames.begin());
    // The span is at least 1 to avoid dividing by zero. Anchors at 1000 frames (t) and 1512 frames
    // (t+32 ms) place position 1256 at t+16 ms.
    const double span = std::max(frames[k] - frames[k - 1], 1.0);
    return ms[k - 1] + (ms[k] - ms[k - 1]) * (pos - frames[k - 1]) / span;
  }
  // Beyond the last anchor, the time is extrapolated at the device rate.
  return ms.back() + (pos - frames.back()) / static_cast<double>(st.device.rate) * 1000.0;
}

}  // namespace orv::audio
