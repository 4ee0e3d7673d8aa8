#pragma once
// Reopening the loopback device after a device switch or a failure, with a wait before each
// attempt.

#include <cstddef>
#include <string>

#include "audio/capture_clock.hpp"
#include "audio/capture_config.hpp"
#include "audio/capture_state.hpp"

namespace orv::audio {

struct ReopenOutcome {
  enum class Kind { reopened, stopped, failed };
  Kind kind = Kind::failed;
  double gap_ms = 0.0;  // reopened: audio lost, at least one chunk
  std::string reason;   // failed: the reason that started the reopen
};

// Closes the stream and tries to open it once per entry of `reopen_backoff_s`, waiting that long
// before each try. On success the resampler, totals and rings are renewed, `reconnect_count`
// rises and `Reconnected` is pushed; when every try fails, `ReopenFailed`. The stop flag ends the
// waits. `backlog_frames` is what was still buffered and is lost with the reopen.
ReopenOutcome capture_reopen(CaptureState& st, const CaptureConfig& cfg, CaptureClock& clock,
                             const std::string& reason, std::size_t backlog_frames);

}  // namespace orv::audio
