/*
 * Maps a device mix description to one of four sample formats and converts raw little-endian
 * device bytes to f32. classify_mix_format resolves extensible mixes through their sub-format
 * bytes and hands the kind code and container bits to by_kind. append_converted uses sample_bytes
 * to bound how many samples the data can supply.
 */
#include "audio/sample_format.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace orv::audio {

namespace {

// KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT differ only in their first field.
constexpr std::array<std::uint8_t, 12> kSubFormatTail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                         0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Float is accepted only at 32 bits, and integer PCM only at 16, 24 or 32; any other kind or width
// yields nothing.
std::optional<SampleFormat> by_kind(std::uint32_t kind, std::uint16_t bits) {
  if (kind == platform::kWaveFormatIeeeFloat) {
    if (bits == 32) return SampleFormat::F32;
    return std::nullopt;
  }
  if (kind == platform::kWaveFormatPcm) {
    switch (bits) {
      case 16: return SampleFormat::I16;
      case 24: return SampleFormat::I24;
      case 32: return SampleFormat::I32;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

std::uint32_t load_u32_le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::optional<SampleFormat> classify_mix_format(const platform::LoopbackFormat& mix) {
  if (mix.tag != platform::kWaveFormatExtensible) return by_kind(mix.tag, mix.bits);
  const auto& g = mix.sub_format;
  // Bytes 4 onward must match the shared tail; only then are the first four bytes read as a
  // little-endian kind code for by_kind.
  if (!std::equal(kSubFormatTail.begin(), kSubFormatTail.end(), g.begin() + 4)) return std::nullopt;
  // The container size decides, not the valid-bits field: 24 valid bits in 32 read as I32.
  return by_kind(load_u32_le(g.data()), mix.bits);
}

std::size_t sample_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return 2;
    case SampleFormat::I24: return 3;
    case SampleFormat::F32:
    case SampleFormat::I32: return 4;
  }
  // Reached only for a value outside the four enumerators.
  return 4;
}

void append_converted(SampleFormat format, std::span<const std::byte> data, std::size_t samples,
                      std::vector<float>& out) {
  const std::size_t width = sample_bytes(format);
  // Counts the whole samples the data holds: 15 bytes of I16 give 7, so with 10 requested the last
  // 3 stay at the zeros written by the resize.
  const std::size_t have = std::min(samples, data.size() / width);
  const std::size_t base = out.size();
  out.resize(base + samples, 0.0f);
  float* dst = out.data() + base;
  const auto* src = reinterpret_cast<const std::uint8_t*>(data.data());
  switch (format) {
    case SampleFormat::F32:
      if (have > 0) std::memcpy(dst, src, have * 4);
      break;
    case SampleFormat::I16:
      for (std::size_t i = 0; i < have; ++i) {
        // Low byte first; the bytes 0x00, 0x80 give −32768, which scales to exactly −1.0.
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(src[2 * i] | src[2 * i + 1] << 8));
        dst[i] = static_cast<float>(v) * (1.0f / 32768.0f);
      }
      break;
    case SampleFormat::I24:
      for (std::size_t i = 0; i < have; ++i) {
        const std::uint8_t* p = src + 3 * i;
        // The bytes 0xFF, 0xFF, 0xFF give 0xFFFFFF00, which becomes −1 after the shift, a sample
        // of −1/8388608.
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                static_cast<std::uint32_t>(p[2]) << 24;
        // Built in the top three bytes, then shifted down arithmetically: sign-extended.
        const std::int32_t v = static_cast<std::int32_t>(u) >> 8;
        dst[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
      }
      break;
    case SampleFormat::I32:
      for (std::size_t i = 0; i < have; ++i) {
        const auto v = static_cast<std::int32_t>(load_u32_le(src + 4 * i));
        // Scaled by 2^-31 into [−1, 1); the float keeps only 24 bits of precision.
        dst[i] = static_cast<float>(v) * (1.0f / 2147483648.0f);
      }
      break;
  }
}

}  // namespace orv::audio
