/*
 * Drains the channel in batches and applies each input in order: Samples are fed and counted,
 * Reset restarts the segment, and any other kind ends the loop. Only a batch that fed audio is
 * decoded. A batch holding only resets therefore produces no line, and one line covers however
 * many chunks arrived together.
 */
#include "asr/local_loop.hpp"

#include <vector>

#include "asr/worker_lines.hpp"

namespace orv::asr {

std::uint64_t run_local_loop(InputReceiver& rx, LocalEngine& engine, std::optional<std::uint64_t> crash_after,
                             const LocalLoopHooks& hooks) {
  std::uint64_t chunks = 0;
  for (;;) {
    std::optional<WorkerInput> first = rx.recv();
    if (!first) return chunks;
    std::vector<WorkerInput> batch;
    batch.push_back(std::move(*first));
    while (std::optional<WorkerInput> more = rx.try_recv()) batch.push_back(std::move(*more));

    bool fed = false;
    for (WorkerInput& input : batch) {
      if (auto* s = std::get_if<WorkerInput::Samples>(&input.kind)) {
        engine.feed(s->samples);
        ++chunks;
        // The hook runs right after the matching chunk is fed, before its batch is decoded.
        if (crash_after && chunks == *crash_after) hooks.crash(chunks);
        fed = true;
      } else if (std::holds_alternative<WorkerInput::Reset>(input.kind)) {
        engine.reset();
      } else {
        return chunks;  // Quit: the rest of the batch is dropped and nothing fed is decoded
      }
    }
    if (!fed) continue;
    if (!hooks.write_line(local_result_line(engine.decode()))) return chunks;
  }
}

}  // namespace orv::asr
