/*
 * Derives the chunk and backlog sizes in frames from the settings, rounding to whole frames and
 * saturating at the uint64 maximum instead of wrapping.
 */
#include "audio/capture_config.hpp"

#include <cmath>
#include <limits>

namespace orv::audio {

namespace {

std::uint64_t to_frames(double v) {
  const double r = std::round(v);  // half away from zero
  // Zero, negative and NaN values all give 0 frames.
  if (!(r > 0.0)) return 0;
  // The literal is 2^64; a rounded value at or beyond it saturates instead of overflowing the
  // cast.
  if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

}  // namespace

CaptureSizes capture_sizes(const CaptureConfig& cfg) {
  CaptureSizes s;
  // With the defaults, 16000 × 32 / 1000 gives 512 frames, a floor of 512 and a cap of 4096.
  s.chunk_frames = to_frames(static_cast<double>(cfg.target_rate) * static_cast<double>(cfg.chunk_ms) / 1000.0);
  s.floor_frames = saturating_mul(s.chunk_frames, cfg.depth_floor_chunks);
  s.cap_frames = saturating_mul(s.chunk_frames, cfg.depth_max_chunks);
  s.chunk_s = static_cast<double>(cfg.chunk_ms) / 1000.0;
  return s;
}

}  // namespace orv::audio
