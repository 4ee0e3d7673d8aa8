#pragma once
// Interleaved multichannel f32 to mono.

#include <cstdint>
#include <span>
#include <vector>

namespace orv::audio {

// Each whole frame becomes the mean of its channels (summed in channel order, in f32); samples of
// an incomplete last frame are ignored. Fewer than two channels: the samples as they are.
std::vector<float> downmix(std::span<const float> interleaved, std::uint16_t channels);

}  // namespace orv::audio
