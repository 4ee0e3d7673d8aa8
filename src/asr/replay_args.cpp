/*
 * Reads the replay tool's positional paths and its options. An unknown option is skipped, and a
 * bad or absent value falls back to the default instead of failing.
 */
#include "asr/replay_args.hpp"

#include <algorithm>
#include <cmath>

#include "asr/strict_numbers.hpp"

namespace orv::asr {

ReplayArgs parse_replay_args(std::span<const std::string> args) {
  ReplayArgs a;
  if (!args.empty()) a.wav_path = args[0];
  if (args.size() > 1) a.model_dir = args[1];
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& name = args[i];
    const bool has_value = i + 1 < args.size();
    if (name == "--rule2") {
      // The ++i also skips the value slot, so `--rule2 abc` keeps 1.2 and consumes abc. When the
      // option is last, it steps past the end and ends the loop.
      a.rule2 = has_value ? parse_f32(args[i + 1]).value_or(kReplayDefaultRule2) : kReplayDefaultRule2;
      ++i;
    } else if (name == "--tail-silence-s") {
      a.tail_silence_s = has_value ? parse_f64(args[i + 1]).value_or(kReplayDefaultTailS) : kReplayDefaultTailS;
      ++i;
    } else if (name == "--dump-pcm") {
      a.dump_pcm = has_value ? std::optional<std::string>(args[i + 1]) : std::nullopt;
      ++i;
    }
  }
  return a;
}

std::uint64_t tail_chunks(double seconds) {
  if (std::isnan(seconds) || seconds <= 0.0) return 0;
  const double s = std::min(seconds, kReplayMaxTailS);
  // Example: 2.0 s gives ceil(2 × 16000 / 512) = ceil(62.5) = 63 chunks.
  return static_cast<std::uint64_t>(std::ceil(s * kReplayRate / kChunkSamples));
}

}  // namespace orv::asr
