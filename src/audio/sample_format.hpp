#pragma once
// The device sample formats that capture converts to f32, and the conversion itself.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/loopback_device.hpp"

namespace orv::audio {

enum class SampleFormat { F32, I16, I24, I32 };

// The format of a device mix, or nothing when it is not one of the four.
std::optional<SampleFormat> classify_mix_format(const platform::LoopbackFormat& mix);

// Bytes of one sample.
std::size_t sample_bytes(SampleFormat format);

// Appends `samples` samples read from `data` as f32. Samples that `data` is too short to hold
// become zeros, so a short packet never reads past its end.
void append_converted(SampleFormat format, std::span<const std::byte> data, std::size_t samples,
                      std::vector<float>& out);

}  // namespace orv::audio
