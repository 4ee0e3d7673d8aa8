/*
 * Checks parse_wav and wav_mono_samples on files built with make_wav and then patched at fixed
 * byte offsets. The tests cover which files are refused and the exact error text for each, how
 * each sample format converts to float, how channels are averaged, and how the chunk walk treats
 * odd sizes, overlong sizes and repeated chunks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asr/wav_reader.hpp"
#include "wav_bytes.hpp"

namespace {

using orv::asr::parse_wav;
using orv::asr::wav_mono_samples;
using orv::asr::test::make_wav;
using orv::asr::test::WavSpec;
using Bytes = std::vector<std::uint8_t>;

// Built from std::string with an explicit length so that embedded NUL bytes are kept.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Overwrites four bytes little-endian at pos; b[] is unchecked, so pos + 4 must not pass the end.
void put_u32(Bytes& b, std::size_t pos, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A successful parse maps to "(accepted)" so that refusal cases compare as plain strings and show
// clearly when a file was let through.
std::string error_of(const Bytes& b) {
  auto r = parse_wav(b);
  return r ? std::string("(accepted)") : r.error();
}

TEST(WavReader, RefusedFiles) {
  const std::vector<float> one = {0.5f};
  Bytes no_data = make_wav({}, one);
  // 36 bytes: the 12-byte RIFF/WAVE header, the 8-byte fmt header and the 16-byte fmt body.
  no_data.resize(12 + 8 + 16);  // RIFF header and the fmt chunk only
  Bytes rate0 = make_wav({}, one);
  // Offset 24 is the rate field: 12 header bytes, 8 chunk-header bytes, then 2 for tag and 2 for
  // channels.
  put_u32(rate0, 24, 0);
  Bytes rate_low = make_wav({}, one);
  put_u32(rate_low, 24, 999);
  Bytes rate_high = make_wav({}, one);
  put_u32(rate_high, 24, 384001);

  struct Case {
    const char* name;
    Bytes file;
    std::string error;
  };
  // The accepted rates run from 1000 to 384000 Hz inclusive, so the three rate cases sit just
  // outside each bound. The 64-bit float file carries no samples because make_wav would write only
  // 4 bytes for each.
  const std::vector<Case> cases = {
      {"empty", {}, "不是 RIFF/WAVE"},
      {"eleven bytes", bytes_of(std::string("RIFF\0\0\0\0WAV", 11)), "不是 RIFF/WAVE"},
      {"not wave", bytes_of(std::string("RIFF\0\0\0\0AVI ", 12)), "不是 RIFF/WAVE"},
      {"header only", bytes_of(std::string("RIFF\0\0\0\0WAVE", 12)), "没有 data 块"},
      {"no data chunk", no_data, "没有 data 块"},
      {"24-bit pcm", make_wav({1, 1, 16000, 24}, one), "不支持的 WAV 格式 tag=1 bits=24"},
      {"8-bit pcm", make_wav({1, 1, 16000, 8}, one), "不支持的 WAV 格式 tag=1 bits=8"},
      {"64-bit float", make_wav({3, 1, 16000, 64}, {}), "不支持的 WAV 格式 tag=3 bits=64"},
      {"a-law", make_wav({6, 1, 8000, 16}, one), "不支持的 WAV 格式 tag=6 bits=16"},
      {"rate 0", rate0, "不支持的采样率 0 Hz（应在 1000–384000 Hz）"},
      {"rate 999", rate_low, "不支持的采样率 999 Hz（应在 1000–384000 Hz）"},
      {"rate 384001", rate_high, "不支持的采样率 384001 Hz（应在 1000–384000 Hz）"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.file), c.error) << c.name;
}

TEST(WavReader, SampleFormatsConvert) {
  // 16-bit values are divided by 32768, so the 32767 that make_wav writes for 1.0 reads back as
  // 32767/32768.
  EXPECT_EQ(wav_mono_samples(*parse_wav(make_wav({1, 1, 16000, 16}, std::vector<float>{1.0f, -1.0f, 0.0f}))),
            (std::vector<float>{32767.0f / 32768.0f, -32767.0f / 32768.0f, 0.0f}));
  Bytes pcm16 = make_wav({1, 1, 16000, 16}, std::vector<float>{0.0f});
  // Offset 44 is the first data byte; 0x00, 0x80 little-endian is 0x8000, which is -32768 and maps
  // to exactly -1.0.
  pcm16[44] = 0x00;
  pcm16[45] = 0x80;  // -32768
  EXPECT_EQ(wav_mono_samples(*parse_wav(pcm16)), std::vector<float>{-1.0f});

  Bytes pcm32 = make_wav({1, 1, 16000, 32}, std::vector<float>{0.0f, 0.0f});
  // For 32-bit PCM, 0x80000000 is INT32_MIN, giving -1.0, and 0x40000000 is 2^30, giving 0.5, so
  // the divisor is 2^31.
  put_u32(pcm32, 44, 0x80000000u);
  put_u32(pcm32, 48, 0x40000000u);
  EXPECT_EQ(wav_mono_samples(*parse_wav(pcm32)), (std::vector<float>{-1.0f, 0.5f}));

  const std::vector<float> floats = {0.25f, -2.0f, 1e-3f};
  // Float samples pass through unchanged, including -2.0 outside [-1, 1].
  EXPECT_EQ(wav_mono_samples(*parse_wav(make_wav({3, 1, 48000, 32}, floats))), floats) << "floats unchanged";
  EXPECT_EQ(wav_mono_samples(*parse_wav(make_wav({3, 1, 48000, 32, true}, floats))), floats);

  auto ext = parse_wav(make_wav({1, 2, 44100, 16, true}, std::vector<float>{0.5f, 0.5f}));
  ASSERT_TRUE(ext);
  EXPECT_EQ(ext->format.tag, 1) << "the extensible header's sub-format decides";
  EXPECT_EQ(ext->format.channels, 2);
  EXPECT_EQ(ext->format.rate, 44100u);
}

TEST(WavReader, ChannelsAreAveragedAndPartialFramesDropped) {
  // The frames (1, 0) and (-0.5, -0.25) average to 0.5 and -0.375; the lone 0.75 is dropped.
  const std::vector<float> stereo = {1.0f, 0.0f, -0.5f, -0.25f, 0.75f};  // the fifth sample is half a frame
  auto wav = parse_wav(make_wav({3, 2, 16000, 32}, stereo));
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav_mono_samples(*wav), (std::vector<float>{0.5f, -0.375f}));

  Bytes odd = make_wav({1, 1, 16000, 16}, std::vector<float>{0.5f, 0.5f});
  // The data size at offset 40 is set to 5 and the RIFF size at offset 4 to the file length minus
  // 8. Five bytes of 16-bit audio hold two whole samples.
  odd.push_back(0x7F);  // one stray byte of a third sample
  put_u32(odd, 40, 5);
  put_u32(odd, 4, static_cast<std::uint32_t>(odd.size() - 8));
  EXPECT_EQ(wav_mono_samples(*parse_wav(odd)).size(), 2u);
}

TEST(WavReader, ChunkWalk) {
  // A data size beyond the end of the file is read to the end.
  Bytes long_size = make_wav({1, 1, 16000, 16}, std::vector<float>{0.5f, 0.5f, 0.5f});
  // A declared size of 0x7FFFFFFF is cut to the 6 bytes actually left.
  put_u32(long_size, 40, 0x7FFFFFFF);
  EXPECT_EQ(parse_wav(long_size)->data.size(), 6u);

  // An odd-sized chunk before fmt is stepped over with its pad byte; a second data chunk wins.
  Bytes b = bytes_of(std::string("RIFF\0\0\0\0WAVE", 12));
  // A 3-byte junk chunk followed by its pad byte, so the walk must step 8 + 3 + 1 bytes to reach
  // fmt.
  const std::string junk = std::string("junk") + std::string("\x03\0\0\0", 4) + "abc" + std::string(1, '\0');
  b.insert(b.end(), junk.begin(), junk.end());
  Bytes full = make_wav({1, 1, 8000, 16}, std::vector<float>{0.5f});
  // Skips make_wav's 12-byte RIFF header and appends its fmt chunk and a data chunk holding one
  // sample.
  b.insert(b.end(), full.begin() + 12, full.end());                 // fmt + data(1 sample)
  // Four bytes forming two 16-bit samples, 0x0000 and 0x4000 (16384), which read as 0.0 and 0.5
  // and replace the first data chunk.
  const std::string data2 = std::string("data") + std::string("\x04\0\0\0", 4) + std::string("\0\0\0\x40", 4);
  b.insert(b.end(), data2.begin(), data2.end());
  auto wav = parse_wav(b);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->format.rate, 8000u);
  EXPECT_EQ(wav->data.size(), 4u);
  EXPECT_EQ(wav_mono_samples(*wav), (std::vector<float>{0.0f, 0.5f}));

  // A fmt chunk with fewer than 16 bytes in the file does not count.
  Bytes short_fmt = bytes_of(std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22));
  EXPECT_EQ(error_of(short_fmt), "没有 data 块");
}

}  // namespace
