/*
 * Reopens the loopback stream after a failure or a device switch. The device is closed first, then
 * each backoff entry means one wait followed by one open attempt. The first success pushes
 * Reconnected with the estimated audio gap. Running out of attempts pushes ReopenFailed, and a
 * stop during a wait ends everything quietly.
 */
#include "audio/capture_reopen.hpp"

#include <algorithm>
#include <utility>

#include "live/live_event.hpp"

namespace orv::audio {

namespace {

void push_pipeline(const CaptureConfig& cfg, live::PipelineEvent event) {
  live::live_queue_push(*cfg.queue, live::LiveEvent{std::move(event)});
}

}  // namespace

ReopenOutcome capture_reopen(CaptureState& st, const CaptureConfig& cfg, CaptureClock& clock,
                             const std::string& reason, std::size_t backlog_frames) {
  const double t0 = clock.now();
  // The stream is closed before the first wait, so it is not held open during the backoff.
  loopback_close(st.device);

  for (std::size_t i = 0; i < cfg.reopen_backoff_s.size(); ++i) {
    const double delay = cfg.reopen_backoff_s[i];
    // A zero or negative delay tries at once. A stop during a wait returns stopped without pushing
    // any event.
    if (delay > 0.0 && !sleep_unless_stopped(clock, delay, *cfg.stop)) {
      return {ReopenOutcome::Kind::stopped, 0.0, {}};
    }
    // A failed attempt's own error is not reported; the reason that started the reopen travels on.
    if (!open_capture_device(st, cfg.target_rate)) continue;

    ++st.counters.reconnect_count;
    const double t1 = clock.now();
    // For example, 1600 buffered frames at 16000 Hz (100 ms) plus 0.7 s spent reopening give a
    // loss of 800 ms.
    const double lost_ms = static_cast<double>(backlog_frames) / static_cast<double>(cfg.target_rate) * 1000.0 +
                           (t1 - t0) * 1000.0;
    // The gap is never reported as shorter than one chunk.
    const double gap_ms = std::max(lost_ms, static_cast<double>(cfg.chunk_ms));
    push_pipeline(cfg, live::PipelineEvent{live::PipelineEvent::Reconnected{
                           reason, st.device.name, gap_ms, static_cast<std::uint32_t>(i + 1),
                           clock.now_epoch_ms()}});
    // Reconnected has already been pushed when a stop is noticed here, and the caller then ends.
    if (cfg.stop->load()) return {ReopenOutcome::Kind::stopped, 0.0, {}};
    return {ReopenOutcome::Kind::reopened, gap_ms, {}};
  }

  push_pipeline(cfg, live::PipelineEvent{live::PipelineEvent::ReopenFailed{reason, clock.now_epoch_ms()}});
  // The returned reason is the one that started the reopen, not any attempt's own error.
  return {ReopenOutcome::Kind::failed, 0.0, reason};
}

}  // namespace orv::audio
