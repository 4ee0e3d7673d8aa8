#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "asr/replay_signal.hpp"

namespace {

using orv::asr::make_replay_signal;

TEST(ReplaySignal, SixteenKilohertzPassesThroughInWholeChunks) {
  std::vector<float> x(1000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i) / 1000.0f;
  auto s = make_replay_signal(x, 16000, 63);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->audio_chunks(), 1u) << "488 samples are dropped";
  EXPECT_EQ(s->chunk_count(), 64u);
  EXPECT_TRUE(std::equal(x.begin(), x.begin() + 512, s->chunk(0).begin()));
  for (float v : s->chunk(63)) EXPECT_EQ(v, 0.0f);
}

TEST(ReplaySignal, OtherRatesAreResampledToSixteenKilohertz) {
  // 2 s at 44.1 kHz is 32000 samples at 16 kHz (62 whole chunks); what the resampler still holds
  // back at the end (a fraction of a second) is dropped.
  std::vector<float> x(88200, 0.25f);
  auto s = make_replay_signal(x, 44100, 0);
  ASSERT_TRUE(s);
  EXPECT_GE(s->audio_chunks(), 50u);
  EXPECT_LE(s->audio_chunks(), 62u);
  EXPECT_NEAR(s->chunk(30)[100], 0.25f, 1e-3f) << "a constant stays constant";
  EXPECT_EQ(make_replay_signal({}, 8000, 2)->chunk_count(), 2u);
}

TEST(ReplaySignal, DumpHoldsEveryChunkAsLittleEndianFloats) {
  std::vector<float> x(1024, -0.5f);
  auto s = make_replay_signal(x, 16000, 2);
  ASSERT_TRUE(s);
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("orv-dump-" + std::to_string(::getpid()));
  ASSERT_TRUE(orv::asr::write_pcm_dump(path.string(), *s));
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  ASSERT_EQ(bytes.size(), 4u * 2048u);
  std::uint32_t first = 0;
  std::memcpy(&first, bytes.data(), 4);
  EXPECT_EQ(first, std::bit_cast<std::uint32_t>(-0.5f));
  EXPECT_TRUE(std::all_of(bytes.begin() + 2 * 2048, bytes.end(), [](char c) { return c == 0; })) << "the tail is silence";

  auto failed = orv::asr::write_pcm_dump("/nonexistent-dir/x.f32", *s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "写 /nonexistent-dir/x.f32：No such file or directory");
}

}  // namespace
