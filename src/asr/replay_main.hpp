#pragma once
// The offline replay tool (`--asr-replay`): recognises a WAV file with the local recognizer in the
// live worker's 512-sample chunks and prints one JSON line per chunk.

#include <span>
#include <string>

namespace orv::asr {

inline constexpr int kReplayExitOk = 0;
inline constexpr int kReplayExitOutputFailed = 1;
inline constexpr int kReplayExitUsage = 2;
inline constexpr int kReplayExitRecognizer = 5;

// `args` are the arguments after --asr-replay. Returns the exit code.
int asr_replay_main(std::span<const std::string> args);

}  // namespace orv::asr
