#include "live/opus_framing.hpp"

#include <cmath>
#include <limits>

namespace orv::live {

double frame_time_ms(double chunk_end_ms, std::uint64_t remaining, double last_frame_ms) {
  double t = chunk_end_ms - static_cast<double>(remaining) / kSamplesPerMs;
  // A NaN time is placed right after the previous frame as well.
  if (!(t > last_frame_ms)) t = last_frame_ms + 1.0;
  return t;
}

std::uint64_t packet_time_us(double t_ms) {
  double us = 1000.0 * t_ms;
  if (!(us > 0.0)) return 0;
  // 2^64 as a double; anything at or above it saturates.
  if (us >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(us);
}

}  // namespace orv::live
