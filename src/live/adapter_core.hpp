#pragma once
// The adapter thread's work as steps on its state, with no waiting of its own: the thread shell
// (adapter_thread_main) pops events and calls these; tests call them directly in virtual time.

#include "live/adapter_state.hpp"
#include "live/live_event.hpp"

namespace orv::live {

inline constexpr std::chrono::seconds kStatsEvery{5};
inline constexpr double kQuietAfterMs = 3000.0;
inline constexpr float kSoundLevel = 0.001f;

// Start: publishes "启动中", then loads the Opus encoder (audio uplink) or starts the worker.
void adapter_begin(AdapterState& st);

// The start of a pass: a due worker restart, then the statistics when 5 s have passed.
void adapter_pass_begin(AdapterState& st);

enum class AdapterStep { Continue, End };

// Handles one popped event; End after `Stop`.
AdapterStep adapter_handle(AdapterState& st, LiveEvent event);

// The end: the final statistics, the worker stopped, the channel sender and shared values released.
void adapter_end(AdapterState& st);

// The chunk has sound: not synthetic, not empty, and its largest magnitude is at least 0.001
// (NaN samples ignored, an infinite one counts).
bool chunk_has_sound(const AudioChunk& c);

}  // namespace orv::live
