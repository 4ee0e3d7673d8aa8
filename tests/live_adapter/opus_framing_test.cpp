/*
 * Checks the timing helpers used when live audio is framed for Opus, plus the wire header round
 * trip. frame_time_ms dates a frame from a capture time and the samples still left, keeping times
 * strictly rising. packet_time_us turns milliseconds into saturating unsigned microseconds.
 * opus_packet_build and opus_packet_parse write and read a fixed big-endian header placed ahead of
 * the Opus bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "live/opus_framing.hpp"
#include "live/opus_packet.hpp"

namespace orv::live {
namespace {

TEST(FrameTime, RemainingSamplesAtSixteenPerMs) {
  // 192 remaining samples at 16 per ms are 12 ms, so 1000 - 12 = 988.
  EXPECT_DOUBLE_EQ(frame_time_ms(1000.0, 192, 0.0), 988.0);
  EXPECT_DOUBLE_EQ(frame_time_ms(1000.0, 0, 0.0), 1000.0);
  // Not later than the previous frame: exactly 1 ms after it.
  EXPECT_DOUBLE_EQ(frame_time_ms(1000.0, 0, 1000.0), 1001.0);
  EXPECT_DOUBLE_EQ(frame_time_ms(900.0, 0, 1000.0), 1001.0);
  // A NaN capture time also falls back to the previous time plus 1.
  EXPECT_DOUBLE_EQ(frame_time_ms(std::nan(""), 0, 1000.0), 1001.0);
}

TEST(PacketTime, SaturatingMicroseconds) {
  EXPECT_EQ(packet_time_us(1700000000000.25), 1700000000000250u);
  EXPECT_EQ(packet_time_us(-5.0), 0u);
  EXPECT_EQ(packet_time_us(std::nan("")), 0u);
  EXPECT_EQ(packet_time_us(1e300), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(packet_time_us(std::numeric_limits<double>::infinity()), std::numeric_limits<std::uint64_t>::max());
  // 0.0015 ms is 1.5 µs, which is truncated to 1.
  EXPECT_EQ(packet_time_us(0.0015), 1u);
}

TEST(OpusPacket, BigEndianHeaderRoundTrip) {
  const std::uint8_t opus[] = {0xAA, 0xBB};
  OpusPacket p = opus_packet_build(0x01020304u, 0x1122334455667788ull, opus);
  // The header is fourteen bytes: two leading bytes, the sequence number in four bytes and the
  // capture time in eight, both big-endian. The Opus payload follows.
  const OpusPacket expected = {0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0x11, 0x22,
                               0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xAA, 0xBB};
  EXPECT_EQ(p, expected);
  auto v = opus_packet_parse(p);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->seq, 0x01020304u);
  EXPECT_EQ(v->capture_us, 0x1122334455667788ull);
  EXPECT_EQ(v->opus.size(), 2u);
  p[1] = 0x02;
  // Changing the second header byte makes the packet unreadable. A 13-byte span, one byte short of
  // the header, is refused as well.
  EXPECT_FALSE(opus_packet_parse(p));
  EXPECT_FALSE(opus_packet_parse(std::span<const std::uint8_t>(expected.data(), 13)));
}

}  // namespace
}  // namespace orv::live
