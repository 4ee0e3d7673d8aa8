/*
 * Fixes how the replay tool reads its arguments. The first argument is the wav path and the second
 * is the model directory, taken verbatim even when it looks like a flag. Options are read only
 * from the third argument on. tail_chunks turns seconds of tail silence into a count of 512-sample
 * chunks at 16 kHz.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "asr/replay_args.hpp"

namespace {

using orv::asr::parse_replay_args;
using orv::asr::ReplayArgs;
using orv::asr::tail_chunks;

TEST(ReplayArgs, OptionsCountFromTheThirdArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string model_dir;
    float rule2;
    double tail;
    std::optional<std::string> dump;
  };
  // A flag takes the next argument as its value even if it looks like a flag, so "--dump-pcm
  // --rule2" dumps to "--rule2". An unparsable value, or a flag with no value, restores the
  // default rather than keeping an earlier value. A later valid value wins, and stray words are
  // ignored.
  const std::vector<Case> cases = {
      {{"a.wav"}, "", 1.2f, 2.0, std::nullopt},
      {{"a.wav", "--rule2", "0.5"}, "--rule2", 1.2f, 2.0, std::nullopt},
      {{"a.wav", "m", "--rule2", "0.5", "--tail-silence-s", "1"}, "m", 0.5f, 1.0, std::nullopt},
      {{"a.wav", "m", "--rule2", "abc"}, "m", 1.2f, 2.0, std::nullopt},
      {{"a.wav", "m", "--rule2", "0.5", "--rule2"}, "m", 1.2f, 2.0, std::nullopt},
      {{"a.wav", "m", "--tail-silence-s", "0", "--tail-silence-s", "3.5"}, "m", 1.2f, 3.5, std::nullopt},
      {{"a.wav", "m", "stray", "--dump-pcm", "out.f32"}, "m", 1.2f, 2.0, "out.f32"},
      {{"a.wav", "m", "--dump-pcm", "x", "--dump-pcm"}, "m", 1.2f, 2.0, std::nullopt},
      {{"a.wav", "m", "--dump-pcm", "--rule2", "0.7"}, "m", 1.2f, 2.0, "--rule2"},
  };
  for (const Case& c : cases) {
    const ReplayArgs a = parse_replay_args(c.args);
    std::string joined;
    for (const auto& s : c.args) joined += s + " ";
    EXPECT_EQ(a.wav_path, "a.wav");
    EXPECT_EQ(a.model_dir, c.model_dir) << joined;
    EXPECT_EQ(a.rule2, c.rule2) << joined;
    EXPECT_EQ(a.tail_silence_s, c.tail) << joined;
    EXPECT_EQ(a.dump_pcm, c.dump) << joined;
  }
}

TEST(ReplayArgs, TailChunks) {
  // Computes ceil(seconds × 16000 / 512). Example: 2.0 s is 62.5 chunks, rounded up to 63, and
  // 0.001 s is 16 samples, one chunk. Negative or NaN gives 0, and anything above 3600 s (112500
  // chunks) is capped.
  EXPECT_EQ(tail_chunks(2.0), 63u);
  EXPECT_EQ(tail_chunks(1.0), 32u);
  EXPECT_EQ(tail_chunks(0.0), 0u);
  EXPECT_EQ(tail_chunks(0.001), 1u);
  EXPECT_EQ(tail_chunks(-1.0), 0u);
  EXPECT_EQ(tail_chunks(std::nan("")), 0u);
  EXPECT_EQ(tail_chunks(3600.0), 112500u);
  EXPECT_EQ(tail_chunks(1e300), 112500u) << "capped at an hour";
  EXPECT_EQ(tail_chunks(INFINITY), 112500u);
}

}  // namespace
