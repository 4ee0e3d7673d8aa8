#pragma once
// Wall-clock time stamps from one anchor per process: the wall clock is read once together with the
// steady clock, and every later stamp adds steady time elapsed since then. Stamps never jump when
// the system clock is adjusted, and stamps from different threads keep the steady clock's order.

#include <chrono>
#include <ctime>

namespace orv::audio {

struct WallClockAnchor {
  // Wall-clock time at the anchor, in milliseconds since 1970-01-01 UTC with fraction; 0 when the
  // system clock was before 1970.
  double epoch_ms;
  // Steady-clock reading taken together with `epoch_ms`.
  std::chrono::steady_clock::time_point instant;
};

// Milliseconds since the Unix epoch of a CLOCK_REALTIME reading; 0 before 1970.
double epoch_ms_of_realtime(const std::timespec& realtime);
double epoch_ms_of_realtime(std::chrono::system_clock::time_point realtime);

// An anchor from a wall-clock reading and the steady reading taken with it.
WallClockAnchor make_wall_clock_anchor(const std::timespec& realtime,
                                       std::chrono::steady_clock::time_point instant);
WallClockAnchor make_wall_clock_anchor(std::chrono::system_clock::time_point realtime,
                                       std::chrono::steady_clock::time_point instant);

// The epoch time of steady reading `at`; a reading earlier than the anchor counts as no time elapsed.
double epoch_ms_at(const WallClockAnchor& anchor, std::chrono::steady_clock::time_point at);

// The process's anchor, built on the first call and never changed.
const WallClockAnchor& wall_clock_anchor();

// The current epoch time in milliseconds, from the process's anchor.
double now_epoch_ms();

}  // namespace orv::audio
