#pragma once
// Cutting the adapter's audio into 20 ms Opus frames with strictly increasing capture times.

#include <cstdint>

namespace orv::live {

inline constexpr double kSamplesPerMs = 16.0;

// The capture time of a frame's last sample when `remaining` samples of the chunk lie behind it
// and the chunk ends at `chunk_end_ms`; never earlier than 1 ms after `last_frame_ms`.
double frame_time_ms(double chunk_end_ms, std::uint64_t remaining, double last_frame_ms);

// Epoch microseconds for a packet: below 0 or NaN gives 0, truncated, saturating.
std::uint64_t packet_time_us(double t_ms);

}  // namespace orv::live
