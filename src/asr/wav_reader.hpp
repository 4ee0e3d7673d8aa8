#pragma once
// RIFF/WAVE files for the replay tool: 16- and 32-bit PCM and 32-bit float, any channel count,
// plain or extensible headers.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orv::asr {

// Rates the tool accepts; anything else is not audio we can resample sensibly.
inline constexpr std::uint32_t kMinWavRate = 1000;
inline constexpr std::uint32_t kMaxWavRate = 384000;

struct WavFormat {
  std::uint16_t tag = 0;  // 1 PCM, 3 IEEE float; an extensible header's sub-format
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
};

struct WavFile {
  WavFormat format;
  std::span<const std::uint8_t> data;  // the last "data" chunk, cut at the end of the file
};

// Walks the chunks; the error is the text for the user.
Result<WavFile, std::string> parse_wav(std::span<const std::uint8_t> bytes);

// Frames in the data: samples per channel (0 or 1 channel: one sample per frame); a trailing
// partial sample or frame does not count.
std::size_t wav_frame_count(const WavFile& wav);

// Frames [first, first + count) as floats mixed down to mono (each frame's mean), appended to
// `out`. Only for formats that parse_wav accepted.
void wav_mono_frames(const WavFile& wav, std::size_t first, std::size_t count, std::vector<float>& out);

// Every frame, as wav_mono_frames.
std::vector<float> wav_mono_samples(const WavFile& wav);

}  // namespace orv::asr
