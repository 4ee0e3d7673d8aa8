#pragma once
// The replay tool's command line: <wav> [<model_dir>] then options from the third argument on.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orv::asr {

inline constexpr float kReplayDefaultRule2 = 1.2f;
inline constexpr double kReplayDefaultTailS = 2.0;
// Longer tails are cut to this: an hour of silence is already far more than any test needs.
inline constexpr double kReplayMaxTailS = 3600.0;
inline constexpr std::uint32_t kChunkSamples = 512;
inline constexpr std::uint32_t kReplayRate = 16000;

struct ReplayArgs {
  std::string wav_path;
  std::string model_dir;
  float rule2 = kReplayDefaultRule2;
  double tail_silence_s = kReplayDefaultTailS;
  std::optional<std::string> dump_pcm;
};

// `args` are the arguments after --asr-replay and hold at least one.
ReplayArgs parse_replay_args(std::span<const std::string> args);

// ceil(seconds × 16000 / 512): negative or NaN gives 0; the seconds are capped at kReplayMaxTailS.
std::uint64_t tail_chunks(double seconds);

}  // namespace orv::asr
