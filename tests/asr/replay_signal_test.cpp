/*
 * Tests ReplayChunks, which turns a parsed WAV file into 512-sample chunks of 16 kHz audio
 * followed by a requested number of silent tail chunks. It also tests write_pcm_dump, which writes
 * those chunks to a file. Audio at 16 kHz passes through unchanged. For 44.1 kHz stereo, the
 * chunks must match a reference stream built by resampling the mono signal in 441-frame blocks.
 * The final partial chunk is dropped.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "asr/replay_signal.hpp"
#include "asr/wav_reader.hpp"
#include "wav_bytes.hpp"

namespace {

using orv::asr::ReplayChunk;
using orv::asr::ReplayChunks;
using orv::asr::test::make_wav;

// next fills c and returns false after the last chunk, so the loop collects audio chunks and then
// tail chunks in order.
std::vector<ReplayChunk> all_chunks(const orv::asr::WavFile& wav, std::uint64_t tail) {
  auto chunks = ReplayChunks::open(wav, tail);
  EXPECT_TRUE(chunks);
  std::vector<ReplayChunk> out;
  ReplayChunk c{};
  while (chunks->next(c)) out.push_back(c);
  return out;
}

TEST(ReplaySignal, SixteenKilohertzPassesThroughInWholeChunks) {
  std::vector<float> x(1000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i) / 1000.0f;
  // Format tag 3 (IEEE float), one channel, 16 kHz, 32 bits per sample.
  const auto bytes = make_wav({3, 1, 16000, 32}, x);
  const auto wav = orv::asr::parse_wav(bytes);
  ASSERT_TRUE(wav);
  const std::vector<ReplayChunk> chunks = all_chunks(*wav, 63);
  // 1000 samples make one whole chunk. The 63 chunks after it are the requested tail.
  ASSERT_EQ(chunks.size(), 64u) << "one chunk of audio (488 samples dropped), then the tail";
  EXPECT_TRUE(std::equal(x.begin(), x.begin() + 512, chunks[0].begin()));
  for (float v : chunks[1]) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(all_chunks(*wav, 0).size(), 1u);
}

TEST(ReplaySignal, ChunksFollowTheResampledStreamInOrder) {
  // 2 s at 44.1 kHz, stereo: the chunks are the resampler's output for 441-frame blocks, cut at
  // every 512 samples, with what it still holds back at the end dropped.
  std::vector<float> mono(88200);
  // A sawtooth that repeats every 441 samples, between -0.5 and about 0.5.
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i % 441) / 441.0f - 0.5f;
  const auto bytes = make_wav({3, 2, 44100, 32}, orv::asr::test::interleave(mono, 2));
  const auto wav = orv::asr::parse_wav(bytes);
  ASSERT_TRUE(wav);

  auto reference = orv::audio::resampler_new(44100, 16000);
  ASSERT_TRUE(reference);
  std::vector<float> stream;
  // The reference resampler is fed the same mono signal in 441-sample blocks and its outputs are
  // concatenated.
  for (std::size_t pos = 0; pos < mono.size(); pos += 441) {
    const std::vector<float> out = orv::audio::resampler_process(*reference, std::span<const float>(mono).subspan(pos, 441));
    stream.insert(stream.end(), out.begin(), out.end());
  }
  const std::vector<ReplayChunk> chunks = all_chunks(*wav, 2);
  // Only whole 512-sample chunks of the reference stream are kept, followed by the two tail
  // chunks.
  ASSERT_EQ(chunks.size(), stream.size() / 512 + 2);
  for (std::size_t c = 0; c + 2 < chunks.size(); ++c) {
    ASSERT_TRUE(std::equal(chunks[c].begin(), chunks[c].end(), stream.begin() + static_cast<std::ptrdiff_t>(512 * c))) << c;
  }
}

TEST(ReplaySignal, DumpHoldsEveryChunkAsLittleEndianFloats) {
  const auto bytes = make_wav({3, 1, 16000, 32}, std::vector<float>(1024, -0.5f));
  const auto wav = orv::asr::parse_wav(bytes);
  ASSERT_TRUE(wav);
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("orv-dump-" + std::to_string(::getpid()));
  // 1024 samples give two audio chunks, and two tail chunks follow: four chunks of 512 floats,
  // 2048 bytes each.
  ASSERT_TRUE(orv::asr::write_pcm_dump(path.string(), std::move(*ReplayChunks::open(*wav, 2))));
  std::ifstream in(path, std::ios::binary);
  std::vector<char> dumped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  ASSERT_EQ(dumped.size(), 4u * 2048u);
  std::uint32_t first = 0;
  std::memcpy(&first, dumped.data(), 4);
  // Comparing bit patterns rather than float values checks the exact bytes of the first sample.
  EXPECT_EQ(first, std::bit_cast<std::uint32_t>(-0.5f));
  // From byte 4096 on lie the two tail chunks, which must be all zero bytes.
  EXPECT_TRUE(std::all_of(dumped.begin() + 2 * 2048, dumped.end(), [](char c) { return c == 0; })) << "the tail is silence";

  auto failed = orv::asr::write_pcm_dump("/nonexistent-dir/x.f32", std::move(*ReplayChunks::open(*wav, 2)));
  ASSERT_FALSE(failed);
  // The message is the path followed by the system error text for the failed open.
  EXPECT_EQ(failed.error(), "写 /nonexistent-dir/x.f32：No such file or directory");
}

}  // namespace
