/*
 * Turns steady-clock readings into epoch milliseconds by adding elapsed steady time to one
 * wall-clock reading taken at first use. Every stamp goes through millis_of, so the timespec path,
 * the chrono path and epoch_ms_at all round alike. Negative or failed wall readings become 0.
 */
#include "audio/timeline.hpp"

#include <cstdint>

#include <time.h>

namespace orv::audio {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// (nanos / 1e9 + seconds) * 1000, in that order, so every stamp rounds the same way.
double millis_of(std::int64_t seconds, std::int64_t nanos) {
  return (static_cast<double>(nanos) / 1e9 + static_cast<double>(seconds)) * 1000.0;
}

std::timespec read_realtime() {
  std::timespec ts{};
  // A failed read yields a zero timespec, so the anchor's epoch becomes 0.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return std::timespec{};
  return ts;
}

}  // namespace

double epoch_ms_of_realtime(const std::timespec& realtime) {
  if (realtime.tv_sec < 0) return 0.0;
  return millis_of(static_cast<std::int64_t>(realtime.tv_sec),
                   static_cast<std::int64_t>(realtime.tv_nsec));
}

double epoch_ms_of_realtime(std::chrono::system_clock::time_point realtime) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(realtime.time_since_epoch());
  if (nanos.count() < 0) return 0.0;
  // Split into whole seconds and nanoseconds to reuse millis_of: 1.5 s becomes 1 s and 500000000
  // ns, then (0.5 + 1) × 1000 = 1500.
  return millis_of(nanos.count() / kNanosPerSecond, nanos.count() % kNanosPerSecond);
}

WallClockAnchor make_wall_clock_anchor(const std::timespec& realtime,
                                       std::chrono::steady_clock::time_point instant) {
  return WallClockAnchor{epoch_ms_of_realtime(realtime), instant};
}

WallClockAnchor make_wall_clock_anchor(std::chrono::system_clock::time_point realtime,
                                       std::chrono::steady_clock::time_point instant) {
  return WallClockAnchor{epoch_ms_of_realtime(realtime), instant};
}

double epoch_ms_at(const WallClockAnchor& anchor, std::chrono::steady_clock::time_point at) {
  std::int64_t elapsed = 0;
  // Readings before the anchor count as zero elapsed, so a stamp never falls below
  // anchor.epoch_ms.
  if (at > anchor.instant) {
    elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(at - anchor.instant).count();
  }
  return millis_of(elapsed / kNanosPerSecond, elapsed % kNanosPerSecond) + anchor.epoch_ms;
}

const WallClockAnchor& wall_clock_anchor() {
  // Function-local static: initialised once, then read without locking.
  static const WallClockAnchor anchor = [] {
    // The steady reading is taken just before the wall reading, so the two describe nearly the
    // same moment.
    auto instant = std::chrono::steady_clock::now();
    return make_wall_clock_anchor(read_realtime(), instant);
  }();
  return anchor;
}

double now_epoch_ms() { return epoch_ms_at(wall_clock_anchor(), std::chrono::steady_clock::now()); }

}  // namespace orv::audio
