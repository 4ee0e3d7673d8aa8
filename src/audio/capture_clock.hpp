#pragma once
// The capture clock: monotonic seconds since the wall-clock anchor's instant, so a reading c is the
// epoch time anchor.epoch_ms + c × 1000. Behind an interface so that tests run capture in virtual
// time.

#include <atomic>

namespace orv::audio {

class CaptureClock {
 public:
  virtual ~CaptureClock() = default;
  // Seconds since the anchor's instant.
  virtual double now() = 0;
  // Blocks the calling thread for `seconds` (no-op for zero or less).
  virtual void sleep(double seconds) = 0;
  // Epoch milliseconds of the anchor.
  virtual double anchor_epoch_ms() const = 0;
  // Epoch milliseconds of the current instant.
  virtual double now_epoch_ms() { return now() * 1000.0 + anchor_epoch_ms(); }
};

// The process's clock: steady time since the process's wall-clock anchor.
class SteadyCaptureClock final : public CaptureClock {
 public:
  double now() override;
  void sleep(double seconds) override;
  double anchor_epoch_ms() const override;
  double now_epoch_ms() override;
};

// Sleeps up to `seconds` in slices of at most 50 ms, watching `stop` before each slice. True when
// the full time passed and `stop` is still clear.
bool sleep_unless_stopped(CaptureClock& clock, double seconds, const std::atomic<bool>& stop);

}  // namespace orv::audio
