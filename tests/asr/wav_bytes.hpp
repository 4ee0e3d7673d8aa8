#pragma once
// WAV files and test signals for the replay tests.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orv::asr::test {

struct WavSpec {
  std::uint16_t tag = 1;  // 1 PCM, 3 float
  std::uint16_t channels = 1;
  std::uint32_t rate = 16000;
  std::uint16_t bits = 16;  // 16, 24 or 32
  bool extensible = false;  // a 40-byte fmt chunk with tag 0xFFFE and the sub-format
};

// A canonical file: RIFF header, fmt chunk, data chunk holding `interleaved` samples in [-1, 1].
std::vector<std::uint8_t> make_wav(const WavSpec& spec, std::span<const float> interleaved);

// A 440 Hz tone of `tone_s` seconds at amplitude 0.5, then `silence_s` seconds of zeros.
std::vector<float> tone_then_silence(std::uint32_t rate, double tone_s, double silence_s);

// Each mono sample repeated for every channel.
std::vector<float> interleave(std::span<const float> mono, std::uint16_t channels);

void write_bytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace orv::asr::test
