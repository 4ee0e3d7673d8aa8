/*
 * Builds WAV files in memory and simple test signals for the reader and replay tests. make_wav
 * first encodes the samples into the data body, then builds the fmt body, and wraps both in a
 * RIFF/WAVE header. For a plain 16-bit mono file this gives the fixed offsets the tests patch: the
 * rate at 24, the data size at 40, and the samples from 44. tone_then_silence and interleave
 * produce the float input, and write_bytes puts a finished file on disk.
 */
#include "wav_bytes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <numbers>

namespace orv::asr::test {

namespace {

// Little-endian, low byte first, keeping only the lowest `bytes` bytes. For example, put(out,
// 0x1234, 2) appends 0x34, 0x12. Negative int64 values cast to uint64 keep their two's-complement
// low bytes.
void put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// Copies exactly four characters, so the terminator of the tag literal is not written.
void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
  for (std::uint8_t b : more) out.push_back(b);
}

}  // namespace

std::vector<std::uint8_t> make_wav(const WavSpec& spec, std::span<const float> interleaved) {
  std::vector<std::uint8_t> data;
  const int bytes = spec.bits / 8;
  for (float x : interleaved) {
    // Float samples are stored as the raw bits of the 4-byte float, without clamping, so values
    // outside [-1, 1] survive.
    if (spec.tag == 3) {
      put(data, std::bit_cast<std::uint32_t>(x), 4);
    } else {
      // full is 2^(bits-1)-1; for 16 bits that is 32767, so 1.0 becomes 32767 and -1.0 becomes
      // -32767, and -32768 is never produced.
      const double full = std::ldexp(1.0, spec.bits - 1) - 1.0;
      const auto v = static_cast<std::int64_t>(std::lround(std::clamp(static_cast<double>(x), -1.0, 1.0) * full));
      put(data, static_cast<std::uint64_t>(v), bytes);
    }
  }
  std::vector<std::uint8_t> fmt;
  put(fmt, spec.extensible ? 0xFFFE : spec.tag, 2);
  put(fmt, spec.channels, 2);
  put(fmt, spec.rate, 4);
  // The byte rate is computed in 64 bits: 16000 Hz, one channel and 2 bytes gives 32000.
  put(fmt, std::uint64_t{spec.rate} * spec.channels * static_cast<std::uint64_t>(bytes), 4);
  put(fmt, static_cast<std::uint64_t>(spec.channels * bytes), 2);
  put(fmt, spec.bits, 2);
  if (spec.extensible) {
    // The extensible body is 16 + 2 + 22 = 40 bytes.
    put(fmt, 22, 2);                      // extension size
    put(fmt, spec.bits, 2);               // valid bits
    put(fmt, 0, 4);                       // channel mask
    put(fmt, spec.tag, 2);                // sub-format: the GUID's first two bytes
    append(fmt, {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  }
  std::vector<std::uint8_t> out;
  put_tag(out, "RIFF");
  // The RIFF size counts everything after its own field. For 16-bit mono with one sample that is 4
  // + 8 + 16 + 8 + 2 = 38. No pad byte is added after an odd-sized data body.
  put(out, 4 + 8 + fmt.size() + 8 + data.size(), 4);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put(out, fmt.size(), 4);
  append(out, fmt);
  put_tag(out, "data");
  put(out, data.size(), 4);
  append(out, data);
  return out;
}

std::vector<float> tone_then_silence(std::uint32_t rate, double tone_s, double silence_s) {
  // Both lengths are truncated to whole samples; 0.5 s at 16000 Hz is 8000 samples.
  const auto tone = static_cast<std::size_t>(tone_s * rate);
  const auto quiet = static_cast<std::size_t>(silence_s * rate);
  std::vector<float> x(tone + quiet, 0.0f);
  for (std::size_t i = 0; i < tone; ++i) {
    x[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
  }
  return x;
}

std::vector<float> interleave(std::span<const float> mono, std::uint16_t channels) {
  std::vector<float> out;
  out.reserve(mono.size() * channels);
  // Each mono sample becomes `channels` identical samples in a row, so the output has mono.size()
  // * channels entries.
  for (float s : mono) out.insert(out.end(), channels, s);
  return out;
}

void write_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  // Truncates any existing file; open or write failures are not reported.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orv::asr::test
