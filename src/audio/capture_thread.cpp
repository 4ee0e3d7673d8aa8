/*
 * Runs the capture thread. It opens the loopback device and then loops on a schedule of chunk
 * deadlines. Before a deadline it drains packets into the backlog and sleeps in short slices. At a
 * deadline it drains everything and emits one AudioChunk: real audio when enough is buffered,
 * synthetic silence otherwise. Device switches and drain errors go through capture_reopen, and
 * counters reach the shared stats every 32 chunks and when the thread ends. When the body ends,
 * run closes the device, stores the counters and pushes CaptureStopped with the failure reason, or
 * with none when stop ended it.
 */
#include "audio/capture_thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "audio/capture_errors.hpp"
#include "audio/capture_reopen.hpp"
#include "audio/capture_state.hpp"
#include "live/live_event.hpp"

namespace orv::audio {

namespace {

// Counters reach the shared stats after every this many chunks.
constexpr std::uint64_t kStatsEvery = 32;

// How the thread ends: the failure text, or nothing when the stop flag ended it.
struct End {
  std::optional<std::string> reason;
};

class CaptureRun {
 public:
  CaptureRun(const CaptureConfig& cfg, platform::LoopbackDevice& device, CaptureClock& clock)
      : cfg_(cfg), clock_(clock), st_(device), sizes_(capture_sizes(cfg)) {}

  void run() {
    const End end = body();
    capture_end(st_.device);
    cfg_.stats->store(st_.counters);
    push(live::CaptureStopped{end.reason});
  }

 private:
  bool stopped() const { return cfg_.stop->load(); }

  void push(live::LiveEvent::Pipeline event) { live::live_queue_push(*cfg_.queue, live::LiveEvent{std::move(event)}); }
  void push(live::CaptureStopped event) { live::live_queue_push(*cfg_.queue, live::LiveEvent{std::move(event)}); }
  void push(live::AudioChunk chunk) { live::live_queue_push(*cfg_.queue, live::LiveEvent{std::move(chunk)}); }

  // The device id and discontinuity count are remembered here as baselines for the later checks.
  End body() {
    if (auto opened = open_capture_device(st_, cfg_.target_rate); !opened) {
      return End{open_failed_text(opened.error())};
    }
    last_device_id_ = default_render_device_id(st_.device);
    last_discontinuities_ = st_.device.discontinuities;
    push(live::PipelineEvent{live::PipelineEvent::Opened{last_device_id_.value_or(""), st_.device.name,
                                                          st_.device.rate, st_.device.channels,
                                                          clock_.now_epoch_ms()}});
    if (stopped()) return End{};
    // The deadline starts at now, so the first pass already finds a chunk due. That chunk is
    // usually silence, since little is buffered yet.
    deadline_ = clock_.now();
    last_check_ = deadline_;

    for (;;) {
      if (std::optional<End> end = pass()) return *end;
    }
  }

  // One pass of the loop; an end when the thread is to stop.
  std::optional<End> pass() {
    if (stopped()) return End{};
    const double now = clock_.now();

    // The default device is compared at most once per device_check_s. A change goes straight to a
    // reopen without updating last_check_.
    if (now - last_check_ >= cfg_.device_check_s) {
      if (default_render_device_id(st_.device) != last_device_id_) return reopen(kDefaultDeviceSwitched);
      last_check_ = now;
    }

    if (deadline_ > now) {
      auto drained = capture_drain(st_.device, clock_);
      if (!drained) return reopen(drained.error());
      if (!drained->has_value()) {
        if (std::optional<End> end = report_discontinuities()) return end;
        // The wait is capped by both the slice and the time left: with a 2 ms slice and 0.5 ms
        // left, it sleeps 0.5 ms.
        const double wait = std::min(cfg_.wait_slice_s, std::max(deadline_ - clock_.now(), 0.0));
        if (!sleep_unless_stopped(clock_, wait, *cfg_.stop)) return End{};
        return std::nullopt;
      }
      // After a packet the pass returns without sleeping, so the loop drains again at once.
      append(**drained);
      align_on_entry();
      return std::nullopt;
    }

    // A chunk is due: take in everything waiting first.
    for (;;) {
      auto drained = capture_drain(st_.device, clock_);
      if (!drained) return reopen(drained.error());
      if (!drained->has_value()) break;
      append(**drained);
    }
    return emit_chunk(now);
  }

  std::optional<End> report_discontinuities() {
    const std::uint64_t count = st_.device.discontinuities;
    if (count == last_discontinuities_) return std::nullopt;
    // The unsigned difference assumes the device counter only grows.
    const std::uint64_t diff = count - last_discontinuities_;
    st_.counters.overflow_count += diff;
    push(live::PipelineEvent{live::PipelineEvent::Discontinuity{diff, clock_.now_epoch_ms()}});
    last_discontinuities_ = count;
    if (stopped()) return End{};
    return std::nullopt;
  }

  void append(const CapturePacket& packet) {
    capture_append(st_, packet, clock_.anchor_epoch_ms());
    // Backlog cap: keep the newest audio, mark the rest as lost.
    if (st_.pending.size() <= sizes_.cap_frames) return;
    // With the cap at 4096 and 4600 frames pending, the 504 oldest are dropped, which is 31.5 ms
    // of gap. consumed_frames advances by the same amount so chunk_capture_ms stays aligned.
    const std::size_t n = st_.pending.size() - static_cast<std::size_t>(sizes_.cap_frames);
    st_.pending.erase(st_.pending.begin(), st_.pending.begin() + static_cast<std::ptrdiff_t>(n));
    st_.consumed_frames += n;
    st_.counters.audio_drop_samples += n;
    const double ms = static_cast<double>(n) / static_cast<double>(cfg_.target_rate) * 1000.0;
    if (ms > 0.0) {
      gap_ms_ += ms;
      gap_ = true;
    }
  }

  // Once enough is buffered to start, the first real chunk goes out at once instead of waiting.
  void align_on_entry() {
    if (!cfg_.align_on_entry || flowing_) return;
    // Alignment needs a chunk plus the floor, 1024 frames with the defaults.
    if (st_.pending.size() < sizes_.chunk_frames + sizes_.floor_frames) return;
    const double t = clock_.now();
    if (deadline_ > t) {
      // Moving the deadline back by d while adding d to the offset leaves ts_ms unchanged, so
      // timestamps do not jump. The next chunk simply becomes due now.
      align_offset_ms_ += (deadline_ - t) * 1000.0;
      ++st_.counters.entry_aligns;
      deadline_ = t;
    }
  }

  std::optional<End> emit_chunk(double now) {
    const std::uint64_t frames = sizes_.chunk_frames;
    const std::size_t have = st_.pending.size();
    bool real = false;
    // While flowing, any full chunk is real. Starting or restarting needs an extra floor's worth,
    // so one short chunk does not flip back and forth.
    if (flowing_) {
      real = have >= frames;
      if (!real) {
        // An underrun restarts the trim window.
        ++st_.counters.underruns;
        window_count_ = 0;
      }
    } else if (have >= frames + sizes_.floor_frames) {
      window_count_ = 0;
      real = true;
    }

    live::AudioChunk chunk;
    chunk.frames = frames;
    if (real) {
      const auto take = static_cast<std::ptrdiff_t>(frames);
      chunk.samples.assign(st_.pending.begin(), st_.pending.begin() + take);
      st_.pending.erase(st_.pending.begin(), st_.pending.begin() + take);
      ++st_.counters.audio_frames;
      st_.consumed_frames += frames;
      flowing_ = true;
      // capture_ms is taken after consumed_frames advances, so it times the end of this chunk.
      chunk.capture_ms = chunk_capture_ms(st_);
    } else {
      chunk.samples.assign(static_cast<std::size_t>(frames), 0.0f);
      ++st_.counters.synth_silence_frames;
      flowing_ = false;
      chunk.synthetic = true;
      // Far behind the clock: restart the schedule rather than emit a burst of catch-up silence.
      if (now - deadline_ > static_cast<double>(cfg_.max_lag_chunks) * sizes_.chunk_s) deadline_ = now;
    }

    ++seq_;
    chunk.seq = seq_;
    chunk.ts_ms = deadline_ * 1000.0 + clock_.anchor_epoch_ms() + align_offset_ms_;
    chunk.gap = gap_;
    // The gap gathers drops and reopens since the previous chunk, and is cleared once this chunk
    // is pushed.
    chunk.gap_ms = gap_ ? gap_ms_ : 0.0;
    deadline_ += sizes_.chunk_s;
    // Only real chunks feed the trim window.
    if (real && cfg_.trim_window_chunks != 0) trim();
    // The counters are stored at seq 32, 64 and so on.
    if (seq_ % kStatsEvery == 0) cfg_.stats->store(st_.counters);

    push(std::move(chunk));
    gap_ = false;
    gap_ms_ = 0.0;
    if (stopped()) return End{};
    return std::nullopt;
  }

  // The smallest backlog over a window of real chunks; what stays above the floor is worked off by
  // moving the schedule earlier, a little per window. No audio is dropped.
  void trim() {
    const std::uint64_t left = st_.pending.size();
    // The first chunk of each window resets the minimum.
    if (window_count_ == 0 || left < window_min_) window_min_ = left;
    ++window_count_;
    if (window_count_ < cfg_.trim_window_chunks) return;
    window_count_ = 0;
    st_.counters.depth_floor_last = window_min_;
    // Floor 512 with a window minimum of 900 leaves 388 frames, or 24.25 ms. The 2 ms cap then
    // moves the deadline 2 ms earlier.
    if (window_min_ < sizes_.floor_frames || window_min_ - sizes_.floor_frames < cfg_.trim_min_frames) return;
    double trim_s = static_cast<double>(window_min_ - sizes_.floor_frames) / static_cast<double>(cfg_.target_rate);
    const double limit_s = cfg_.trim_max_ms / 1000.0;
    if (limit_s < trim_s) trim_s = limit_s;  // a NaN limit leaves trim_s as it is
    ++st_.counters.depth_trims;
    st_.counters.depth_trim_ms += trim_s * 1000.0;
    if (trim_s > 0.0) {
      deadline_ -= trim_s;
      // The offset grows by the same amount, so ts_ms keeps its pace while chunks come due sooner.
      align_offset_ms_ += trim_s * 1000.0;
    }
  }

  std::optional<End> reopen(const std::string& reason) {
    const ReopenOutcome out = capture_reopen(st_, cfg_, clock_, reason, st_.pending.size());
    switch (out.kind) {
      case ReopenOutcome::Kind::stopped:
        return End{};
      case ReopenOutcome::Kind::failed:
        return End{reopen_exhausted_text(reason)};
      case ReopenOutcome::Kind::reopened:
        break;
    }
    // The discarded backlog is already counted in out.gap_ms through backlog_frames.
    st_.pending.clear();
    window_count_ = 0;
    last_device_id_ = default_render_device_id(st_.device);
    gap_ms_ += out.gap_ms;
    gap_ = true;
    flowing_ = false;
    // The schedule and the device check both restart from the moment of the reopen.
    deadline_ = clock_.now();
    last_check_ = deadline_;
    return std::nullopt;
  }

  const CaptureConfig& cfg_;
  CaptureClock& clock_;
  CaptureState st_;
  const CaptureSizes sizes_;

  double deadline_ = 0.0;
  double last_check_ = 0.0;
  std::optional<std::string> last_device_id_;
  std::uint64_t last_discontinuities_ = 0;
  bool flowing_ = false;
  bool gap_ = false;
  double gap_ms_ = 0.0;
  double align_offset_ms_ = 0.0;
  std::uint64_t seq_ = 0;
  std::uint64_t window_count_ = 0;
  std::uint64_t window_min_ = 0;
};

}  // namespace

void capture_thread_main(CaptureConfig cfg, platform::LoopbackDevice& device, CaptureClock& clock) {
  // A missing handle is replaced by a private one, so the run never dereferences null.
  if (!cfg.stop) cfg.stop = std::make_shared<std::atomic<bool>>(false);
  if (!cfg.queue) cfg.queue = live::live_queue_new();
  if (!cfg.stats) cfg.stats = std::make_shared<PipelineStats>();
  CaptureRun(cfg, device, clock).run();
}

std::thread start_capture_thread(CaptureConfig cfg, std::unique_ptr<platform::LoopbackDevice> device,
                                 std::shared_ptr<CaptureClock> clock) {
  // The lambda owns the device and the clock, so both live exactly as long as the thread.
  return std::thread([cfg = std::move(cfg), device = std::move(device), clock = std::move(clock)]() mutable {
    pthread_setname_np(pthread_self(), kCaptureThreadName);
    capture_thread_main(std::move(cfg), *device, *clock);
  });
}

std::thread start_capture_thread(CaptureConfig cfg) {
  return start_capture_thread(std::move(cfg), platform::make_loopback_device(),
                              std::make_shared<SteadyCaptureClock>());
}

}  // namespace orv::audio
