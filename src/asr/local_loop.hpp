#pragma once
// The local engine's main loop: inputs are taken in batches (the first one waited for, then all
// that are already waiting), every Samples is fed, and one decode plus one result line follows a
// batch that fed audio.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "asr/input_channel.hpp"
#include "live/raw_result.hpp"

namespace orv::asr {

// The recognizer as the loop sees it.
class LocalEngine {
 public:
  virtual ~LocalEngine() = default;
  virtual void feed(std::span<const float> samples) = 0;
  virtual void reset() = 0;
  virtual live::RawResult decode() = 0;
};

struct LocalLoopHooks {
  // Writes one result line; false when standard output failed, which ends the loop.
  std::function<bool(std::string_view line)> write_line;
  // Called when the chunk count reaches the fault injection's value; does not return in the
  // worker.
  std::function<void(std::uint64_t chunk_count)> crash;
};

// Runs until Quit, the sender's end or a failed write. Returns the number of Samples accepted.
std::uint64_t run_local_loop(InputReceiver& rx, LocalEngine& engine, std::optional<std::uint64_t> crash_after,
                             const LocalLoopHooks& hooks);

}  // namespace orv::asr
