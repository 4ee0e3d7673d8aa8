// Against the real libopus: what we encode is what libopus itself makes with the same settings, and
// it decodes back to the input.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "opus/opus_encoder.hpp"
#include "opus_test_util.hpp"

namespace orv::opus {
namespace {

// Encodes every whole 320-sample frame of pcm and drops any shorter tail. A failed frame adds an
// empty packet, so the count still equals the number of frames.
std::vector<std::vector<std::uint8_t>> encode_all(OpusEncoder& enc, const std::vector<float>& pcm) {
  std::vector<std::vector<std::uint8_t>> packets;
  for (std::size_t off = 0; off + 320 <= pcm.size(); off += 320) {
    auto p = enc.encode_frame(std::span<const float>(pcm).subspan(off, 320));
    EXPECT_TRUE(p.ok()) << p.error();
    packets.push_back(p.ok() ? *p : std::vector<std::uint8_t>{});
  }
  return packets;
}

// Highest normalised correlation of `out` against `in` over small delays (the codec's look-ahead).
double best_correlation(const std::vector<float>& in, const std::vector<float>& out) {
  // Starts at -1, so a silent input or output leaves the result at -1.
  double best = -1;
  // Lags up to 399 samples allow for the encoder's look-ahead delay before the decoded signal
  // lines up with the input.
  for (std::size_t lag = 0; lag < 400; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i + lag < out.size() && i < in.size(); ++i) {
      xy += double(in[i]) * out[i + lag];
      xx += double(in[i]) * in[i];
      yy += double(out[i + lag]) * out[i + lag];
    }
    // xy / sqrt(xx·yy) is 1 when the output equals the input up to a positive scale.
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  return best;
}

TEST(OpusEncodeReal, PacketsMatchLibopusWithTheSameSettings) {
  const auto pcm = testing::test_signal(16000);
  for (std::int32_t bitrate : {48000, 128000}) {
    auto enc = opus_load_from({"libopus.so.0"}, bitrate);
    ASSERT_TRUE(enc.ok()) << enc.error();
    auto ours = encode_all(*enc, pcm);
    auto reference = testing::reference_encode(bitrate, pcm);
    // 16000 samples / 320 gives 50 packets, one per 20 ms frame. Each must equal, byte for byte,
    // what the directly linked libopus produces.
    ASSERT_EQ(ours.size(), 50u);
    EXPECT_EQ(ours, reference) << bitrate;
  }
}

TEST(OpusEncodeReal, DecodesBackToTheInput) {
  const auto pcm = testing::test_signal(32000);
  auto enc = opus_load_from({"libopus.so.0"}, 64000);
  ASSERT_TRUE(enc.ok()) << enc.error();
  auto packets = encode_all(*enc, pcm);
  ASSERT_EQ(packets.size(), 100u);

  // A real decoder at 16 kHz mono, so each packet decodes back to 320 samples.
  int error = 0;
  ::OpusDecoder* dec = opus_decoder_create(16000, 1, &error);
  ASSERT_EQ(error, OPUS_OK);
  std::vector<float> decoded;
  // 5760 is the largest frame a decode call can return, so any packet fits.
  std::vector<float> frame(5760);
  for (const auto& p : packets) {
    ASSERT_FALSE(p.empty());
    int n = opus_decode_float(dec, p.data(), static_cast<opus_int32>(p.size()), frame.data(), 5760, 0);
    ASSERT_EQ(n, 320);
    decoded.insert(decoded.end(), frame.begin(), frame.begin() + n);
  }
  opus_decoder_destroy(dec);
  // A correlation above 0.9 with the input at the best lag shows the waveform survived encoding.
  EXPECT_GT(best_correlation(pcm, decoded), 0.9);
}

TEST(OpusEncodeReal, OnlyWholeFramesAreTaken) {
  auto enc = opus_load_from({"libopus.so.0"}, 64000);
  ASSERT_TRUE(enc.ok()) << enc.error();
  // Any length other than exactly 320 is refused with the length in the message, including empty
  // and double-length frames.
  for (std::size_t n : {0u, 1u, 319u, 321u, 640u}) {
    std::vector<float> samples(n, 0.1f);
    auto packet = enc->encode_frame(samples);
    ASSERT_FALSE(packet.ok()) << n;
    EXPECT_EQ(packet.error(), "opus 帧必须是 320 个采样，收到 " + std::to_string(n));
  }
  std::vector<float> whole(320, 0.1f);
  EXPECT_TRUE(enc->encode_frame(whole).ok());
}

}  // namespace
}  // namespace orv::opus
