/*
 * Implements the steady capture clock against the process's wall-clock anchor, plus a sleep that
 * any CaptureClock can use and that watches a stop flag between slices.
 */
#include "audio/capture_clock.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "audio/timeline.hpp"

namespace orv::audio {

namespace {
constexpr double kSleepSliceS = 0.05;
}

double SteadyCaptureClock::now() {
  const auto elapsed = std::chrono::steady_clock::now() - wall_clock_anchor().instant;
  // A reading taken before the anchor's instant is clamped to 0.
  return std::max(std::chrono::duration<double>(elapsed).count(), 0.0);
}

void SteadyCaptureClock::sleep(double seconds) {
  // The negated test also rejects NaN.
  if (!(seconds > 0.0)) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double SteadyCaptureClock::anchor_epoch_ms() const { return wall_clock_anchor().epoch_ms; }

double SteadyCaptureClock::now_epoch_ms() { return audio::now_epoch_ms(); }

bool sleep_unless_stopped(CaptureClock& clock, double seconds, const std::atomic<bool>& stop) {
  double remaining = std::max(seconds, 0.0);
  while (remaining > 0.0) {
    if (stop.load()) return false;
    // A request of 0.12 s sleeps 0.05, 0.05 and 0.02 s, checking stop before each slice.
    const double slice = std::min(remaining, kSleepSliceS);
    clock.sleep(slice);
    remaining -= slice;
  }
  // The final check catches a stop that was set during the last slice.
  return !stop.load();
}

}  // namespace orv::audio
