#pragma once
// One binary frame of the audio uplink: 0x01 0x01, the packet's sequence number (u32), the
// capture time of the frame's last sample (u64 microseconds since the Unix epoch), then the Opus
// bytes of one 20 ms frame. All numbers big-endian.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv::live {

using OpusPacket = std::vector<std::uint8_t>;

inline constexpr std::size_t kOpusPacketHeaderBytes = 14;
inline constexpr std::uint8_t kOpusPacketMagic0 = 0x01;
inline constexpr std::uint8_t kOpusPacketMagic1 = 0x01;

inline OpusPacket opus_packet_build(std::uint32_t seq, std::uint64_t capture_us,
                                    std::span<const std::uint8_t> opus) {
  OpusPacket p;
  p.reserve(kOpusPacketHeaderBytes + opus.size());
  p.push_back(kOpusPacketMagic0);
  p.push_back(kOpusPacketMagic1);
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<std::uint8_t>(seq >> shift));
  for (int shift = 56; shift >= 0; shift -= 8) {
    p.push_back(static_cast<std::uint8_t>(capture_us >> shift));
  }
  p.insert(p.end(), opus.begin(), opus.end());
  return p;
}

struct OpusPacketView {
  std::uint32_t seq = 0;
  std::uint64_t capture_us = 0;
  std::span<const std::uint8_t> opus;  // points into the parsed bytes
};

// Nothing when the bytes are shorter than the header or the two leading bytes are not 0x01 0x01.
inline std::optional<OpusPacketView> opus_packet_parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kOpusPacketHeaderBytes || bytes[0] != kOpusPacketMagic0 ||
      bytes[1] != kOpusPacketMagic1) {
    return std::nullopt;
  }
  OpusPacketView v;
  for (std::size_t i = 2; i < 6; ++i) v.seq = (v.seq << 8) | bytes[i];
  for (std::size_t i = 6; i < 14; ++i) v.capture_us = (v.capture_us << 8) | bytes[i];
  v.opus = bytes.subspan(kOpusPacketHeaderBytes);
  return v;
}

}  // namespace orv::live
