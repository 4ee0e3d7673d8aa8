#pragma once
// One chunk of mono audio from the capture thread, on its way to the live adapter.

#include <cstdint>
#include <optional>
#include <vector>

namespace orv::live {

struct AudioChunk {
  // Mono samples at the capture's target rate, normally `frames` long; all zeros when synthetic.
  std::vector<float> samples;
  // Epoch milliseconds at which the last sample was captured; absent for synthesized silence and
  // when no capture anchor is available.
  std::optional<double> capture_ms;
  // Scheduled time in epoch milliseconds (deadline plus alignment and trim offset).
  double ts_ms = 0.0;
  // 1 for the first chunk of a capture thread, one more for each further chunk, real or silent.
  std::uint64_t seq = 0;
  // Nominal chunk length in frames; replacement silence is made this long.
  std::uint64_t frames = 0;
  // Milliseconds of audio lost right before this chunk; 0 unless `gap`.
  double gap_ms = 0.0;
  bool synthetic = false;
  bool gap = false;

  bool operator==(const AudioChunk&) const = default;
};

}  // namespace orv::live
