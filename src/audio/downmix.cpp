/*
 * Averages each whole interleaved frame into one mono sample; input with fewer than two channels
 * comes back as a plain copy.
 */
#include "audio/downmix.hpp"

namespace orv::audio {

std::vector<float> downmix(std::span<const float> interleaved, std::uint16_t channels) {
  if (channels < 2) return {interleaved.begin(), interleaved.end()};
  // Integer division drops a trailing partial frame: 7 samples over 2 channels give 3 frames.
  const std::size_t frames = interleaved.size() / channels;
  const float count = static_cast<float>(channels);
  std::vector<float> mono(frames);
  const float* p = interleaved.data();
  for (std::size_t f = 0; f < frames; ++f, p += channels) {
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < channels; ++c) sum += p[c];
    mono[f] = sum / count;
  }
  return mono;
}

}  // namespace orv::audio
