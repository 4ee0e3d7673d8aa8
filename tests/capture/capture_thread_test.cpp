// The capture loop on a scripted device in virtual time: pacing, silence, overflow, trimming, lag,
// device switches, reopens and stopping.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <memory>

#include "audio/capture_thread.hpp"
#include "capture/capture_fakes.hpp"

namespace orv::capture_test {
namespace {

using live::AudioChunk;
using live::LiveEvent;
using P = live::PipelineEvent;
using platform::LoopbackError;
using platform::LoopbackStep;

// Each test builds its own Rig: one virtual clock, a scripted device driven by that clock, and a
// config with a fresh stop flag, a queue and stats.
struct Rig {
  VirtualClock clock;
  ScriptedDevice dev{clock};
  audio::CaptureConfig cfg;
  // This stays at -1 until a stop action runs, which lets a test prove that the stop actually
  // fired.
  double stop_set_at = -1.0;

  Rig() {
    cfg.stop = std::make_shared<std::atomic<bool>>(false);
    cfg.queue = std::make_shared<live::LiveQueue>(1u << 30);
    cfg.stats = std::make_shared<audio::PipelineStats>();
  }
  // The action fires inside whichever sleep or advance first reaches t. It records the time it ran
  // and then sets the flag.
  void stop_at(double t) {
    clock.at(t, [this] {
      stop_set_at = clock.seconds();
      cfg.stop->store(true);
    });
  }
  // capture_thread_main runs on the calling thread and returns when the capture ends. Only then is
  // the queue drained, without waiting.
  std::vector<LiveEvent> run(double until) {
    stop_at(until);
    audio::capture_thread_main(cfg, dev, clock);
    return drain_queue(*cfg.queue);
  }
  audio::PipelineCounters stats() const { return cfg.stats->snapshot(); }
};

std::vector<AudioChunk> chunks_of(const std::vector<LiveEvent>& events) {
  std::vector<AudioChunk> out;
  for (const auto& e : events) {
    if (const auto* c = std::get_if<AudioChunk>(&e.kind)) out.push_back(*c);
  }
  return out;
}

// Keeps, in order, only the pipeline events whose inner alternative is T.
template <class T>
std::vector<T> pipeline_of(const std::vector<LiveEvent>& events) {
  std::vector<T> out;
  for (const auto& e : events) {
    if (const auto* p = std::get_if<P>(&e.kind)) {
      if (const auto* t = std::get_if<T>(&p->kind)) out.push_back(*t);
    }
  }
  return out;
}

// The thread's promises that hold however it ended.
void expect_well_formed(const std::vector<LiveEvent>& events, const std::optional<std::string>& reason) {
  // These promises hold however the capture ended. There is exactly one CaptureStopped, and it
  // comes last. Chunk seq numbers start at 1 and have no holes. Every chunk holds 512 mono
  // samples. Only a chunk flagged gap may have a nonzero gap_ms.
  ASSERT_FALSE(events.empty());
  int stopped = 0;
  for (const auto& e : events) stopped += std::holds_alternative<live::CaptureStopped>(e.kind) ? 1 : 0;
  EXPECT_EQ(stopped, 1);
  const auto* last = std::get_if<live::CaptureStopped>(&events.back().kind);
  ASSERT_NE(last, nullptr) << "CaptureStopped must be last";
  EXPECT_EQ(last->reason, reason);
  const auto chunks = chunks_of(events);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].seq, i + 1);
    EXPECT_EQ(chunks[i].frames, 512u);
    EXPECT_EQ(chunks[i].samples.size(), 512u);
    if (!chunks[i].gap) {
      EXPECT_EQ(chunks[i].gap_ms, 0.0);
    }
  }
}

// Consecutive ts_ms step by one chunk, except where listed.
std::vector<std::size_t> ts_jumps(const std::vector<AudioChunk>& chunks) {
  std::vector<std::size_t> jumps;
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    // 32 ms is one 512-frame chunk at 16 frames per ms. Each recorded index is the later chunk of
    // a pair that is off that step by more than 1e-3 ms.
    if (std::abs(chunks[i].ts_ms - chunks[i - 1].ts_ms - 32.0) > 1e-3) jumps.push_back(i);
  }
  return jumps;
}

// The real chunks' samples, which the scripted device numbers by frame.
std::vector<float> real_samples(const std::vector<AudioChunk>& chunks) {
  // The device's default sample is its frame number, so these samples count up by one as long as
  // no real frame was lost or repeated.
  std::vector<float> out;
  for (const auto& c : chunks) {
    if (!c.synthetic) out.insert(out.end(), c.samples.begin(), c.samples.end());
  }
  return out;
}

// Only the first mismatch is reported, so a shifted stream gives one failure rather than
// thousands.
void expect_counting_from(const std::vector<float>& s, float first) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != first + static_cast<float>(i)) {
      ADD_FAILURE() << "sample " << i << " is " << s[i] << ", want " << first + static_cast<float>(i);
      return;
    }
  }
}

TEST(CaptureThread, SteadyFlowStartsWithSilenceThenAlignsAndFlows) {
  Rig r;
  // One 160-frame packet every 10 ms makes exactly 16000 frames per second, the stream's rate.
  r.dev.flow(0.0, 20.0, 160, 0.01);
  const auto events = r.run(5.0);
  expect_well_formed(events, std::nullopt);

  const auto* opened = std::get_if<P>(&events.front().kind);
  ASSERT_NE(opened, nullptr);
  // Opened carries the device id, the friendly name, the rate, the channel count and the clock's
  // anchor.
  EXPECT_EQ(std::get<P::Opened>(opened->kind), (P::Opened{"dev-A", "Speakers", 16000, 1, kAnchorEpochMs}));

  const auto chunks = chunks_of(events);
  ASSERT_GT(chunks.size(), 150u);
  // Silence at 0, 32 and 64 ms; at 70 ms 1120 frames wait and the schedule is pulled in.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(chunks[i].synthetic) << i;
    EXPECT_FALSE(chunks[i].capture_ms.has_value());
    EXPECT_EQ(chunks[i].samples, std::vector<float>(512, 0.0f));
  }
  // The first chunk is stamped with the clock anchor itself.
  EXPECT_DOUBLE_EQ(chunks[0].ts_ms, kAnchorEpochMs);
  for (std::size_t i = 3; i < chunks.size(); ++i) {
    EXPECT_FALSE(chunks[i].synthetic) << i;
    EXPECT_FALSE(chunks[i].gap) << i;
  }
  EXPECT_TRUE(ts_jumps(chunks).empty());
  expect_counting_from(real_samples(chunks), 0.0f);

  // A chunk's capture time is when the device played its last sample, read within one wait slice.
  std::uint64_t consumed = 0;
  for (std::size_t i = 3; i < chunks.size(); ++i) {
    consumed += 512;
    ASSERT_TRUE(chunks[i].capture_ms.has_value()) << i;
    // For example, the first real chunk has consumed 512 frames, so it was played 512 / 16 = 32 ms
    // after the anchor. Its capture_ms may be up to 2 ms later than that.
    const double played = kAnchorEpochMs + static_cast<double>(consumed) / 16.0;
    EXPECT_GE(*chunks[i].capture_ms, played - 1e-6) << i;
    EXPECT_LE(*chunks[i].capture_ms, played + 2.0 + 1e-6) << i;
  }

  const audio::PipelineCounters s = r.stats();
  // Despite their names, these counters count chunks, not device frames: they match the real and
  // synthetic chunk counts.
  EXPECT_EQ(s.audio_frames, chunks.size() - 3);
  EXPECT_EQ(s.synth_silence_frames, 3u);
  EXPECT_EQ(s.entry_aligns, 1u);
  EXPECT_EQ(s.underruns, 0u);
  EXPECT_EQ(s.audio_drop_samples, 0u);
  EXPECT_FALSE(s.depth_floor_last.has_value());  // fewer than 156 real chunks so far
  // The device is released exactly once when the thread ends.
  EXPECT_EQ(r.dev.releases, 1);
}

TEST(CaptureThread, StatsReachTheSharedCopyEveryThirtySecondChunk) {
  Rig r;
  r.dev.flow(0.0, 20.0, 160, 0.01);
  std::vector<std::uint64_t> seen;
  // Probes land every 13.7 ms, which does not line up with the 32 ms chunks. They read the shared
  // stats copy while the capture is running.
  for (int i = 1; i < 400; ++i) {
    r.clock.at(0.0137 * i, [&] {
      const auto s = r.stats();
      seen.push_back(s.audio_frames + s.synth_silence_frames);
    });
  }
  const auto events = r.run(5.4);
  ASSERT_FALSE(seen.empty());
  // Every total seen by a probe is a multiple of 32, so the shared copy changes only on every 32nd
  // chunk.
  for (std::uint64_t n : seen) EXPECT_EQ(n % 32, 0u) << n;
  EXPECT_GE(seen.back(), 128u);
  const auto s = r.stats();
  // A final publish at the end covers the last partial batch of chunks.
  EXPECT_EQ(s.audio_frames + s.synth_silence_frames, chunks_of(events).size());
}

TEST(CaptureThread, AStallGivesSilenceOnTimeAndResumesAtTheFloor) {
  Rig r;
  r.dev.flow(0.0, 2.0, 160, 0.01);
  // Audio stops from 2.0 s to 2.3 s and then flows again.
  r.dev.flow(2.3, 6.0, 160, 0.01);
  const auto events = r.run(6.0);
  expect_well_formed(events, std::nullopt);
  const auto chunks = chunks_of(events);

  EXPECT_TRUE(ts_jumps(chunks).empty());
  // Nothing was lost: the real chunks carry every frame in order.
  expect_counting_from(real_samples(chunks), 0.0f);

  std::size_t first_silence = 0;
  for (std::size_t i = 3; i < chunks.size(); ++i) {
    if (chunks[i].synthetic) {
      first_silence = i;
      break;
    }
  }
  ASSERT_GT(first_silence, 3u);
  std::size_t resumed = first_silence;
  while (resumed < chunks.size() && chunks[resumed].synthetic) ++resumed;
  ASSERT_LT(resumed, chunks.size());
  // Silence covers the 300 ms without audio, then audio resumes once 1024 frames are buffered.
  EXPECT_GE(resumed - first_silence, 9u);
  // 64 ms is the 1024 frames that must be buffered first, at 16 frames per ms.
  EXPECT_GE(chunks[resumed].ts_ms - kAnchorEpochMs, 2300.0 + 64.0);
  for (std::size_t i = resumed; i < chunks.size(); ++i) EXPECT_FALSE(chunks[i].synthetic) << i;

  const auto s = r.stats();
  EXPECT_EQ(s.underruns, 1u);
  // One alignment happens at the start and a second after the underrun.
  EXPECT_EQ(s.entry_aligns, 2u);
  EXPECT_EQ(s.audio_drop_samples, 0u);
  // The underrun restarted the trim window, and not enough real chunks followed to complete one.
  EXPECT_FALSE(s.depth_floor_last.has_value());
}

TEST(CaptureThread, ABurstOverTheCapDropsTheOldestAndMarksTheGap) {
  Rig r;
  r.dev.flow(0.0, 4.0, 160, 0.01);
  // A single 6000-frame burst arrives on top of the steady flow.
  r.dev.packet_at(2.005, {6000});
  const auto events = r.run(3.0);
  expect_well_formed(events, std::nullopt);
  const auto chunks = chunks_of(events);
  const auto s = r.stats();
  ASSERT_GT(s.audio_drop_samples, 0u);

  std::vector<std::size_t> gaps;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].gap) gaps.push_back(i);
  }
  ASSERT_FALSE(gaps.empty());
  EXPECT_GE(chunks[gaps[0]].ts_ms, kAnchorEpochMs + 2005.0);
  // Every gap chunk continues past exactly the samples dropped before it; the backlog sits at
  // the cap for a while, so later packets may be cut too.
  double gap_total = 0.0;
  for (std::size_t i : gaps) {
    const AudioChunk& g = chunks[i];
    ASSERT_FALSE(g.synthetic);
    ASSERT_FALSE(chunks[i - 1].synthetic);
    // gap_ms × 16 is the number of samples skipped. For example, a gap_ms of 2 means the first
    // sample is 32 higher than the previous chunk's last sample plus one.
    EXPECT_EQ(g.samples.front(), chunks[i - 1].samples.back() + 1.0f + static_cast<float>(g.gap_ms * 16.0)) << i;
    gap_total += g.gap_ms;
  }
  // Added up over all gap chunks, the gaps account for exactly the dropped-sample counter.
  EXPECT_DOUBLE_EQ(gap_total * 16.0, static_cast<double>(s.audio_drop_samples));
  // This bound assumes a backlog cap of 4096 samples, so a 6000-frame burst must drop at least
  // 1904.
  EXPECT_GE(s.audio_drop_samples, 6000u - 4096u);
  EXPECT_TRUE(ts_jumps(chunks).empty());
}

TEST(CaptureThread, SilenceFarBehindTheClockRestartsTheSchedule) {
  struct Case {
    double stall_s;
    bool restarts;
  };
  for (const Case c : {Case{0.1, false}, Case{0.5, true}}) {
    Rig r;
    r.dev.flow(0.0, 1.0, 160, 0.01);
    // The thread is held up (descheduled, say) while no audio comes.
    r.clock.at(2.0, [&r, c] { r.clock.advance(c.stall_s); });
    const auto events = r.run(3.0);
    expect_well_formed(events, std::nullopt);
    const auto chunks = chunks_of(events);
    const auto jumps = ts_jumps(chunks);
    if (c.restarts) {
      ASSERT_EQ(jumps.size(), 1u) << c.stall_s;
      const AudioChunk& j = chunks[jumps[0]];
      EXPECT_TRUE(j.synthetic);
      // The jump is one chunk plus the stall, within one chunk's tolerance.
      EXPECT_NEAR(j.ts_ms - chunks[jumps[0] - 1].ts_ms, 32.0 + c.stall_s * 1000.0, 32.0);
    } else {
      // Within the lag limit the missed chunks go out back to back.
      EXPECT_TRUE(jumps.empty()) << c.stall_s;
    }
    // Caught up, the count matches the whole 3 s; restarted, the stalled time has no chunks.
    const double covered_s = c.restarts ? 3.0 - c.stall_s : 3.0;
    // For example, a 0.5 s stall leaves 2.5 / 0.032 ≈ 78 chunks, allowing 2 either way.
    EXPECT_NEAR(static_cast<double>(chunks.size()), covered_s / 0.032, 2.0) << c.stall_s;
  }
}

TEST(CaptureThread, DefaultDeviceSwitchIsNoticedWithinASecondAndReopens) {
  Rig r;
  r.dev.flow(0.0, 10.0, 160, 0.01);
  // Just after the check at about 2 s, so only the next check can see it.
  r.dev.id_at = [](double t) { return std::optional<std::string>(t < 2.05 ? "dev-A" : "dev-B"); };
  r.clock.at(2.05, [&] { r.dev.friendly = "Headphones"; });
  const auto events = r.run(6.0);
  expect_well_formed(events, std::nullopt);

  ASSERT_EQ(r.dev.open_times.size(), 2u);
  // The bounds imply a reopen 0.2 s after the switch is detected, and detection within 1 s of the
  // switch.
  EXPECT_GE(r.dev.open_times[1], 2.05 + 0.2);
  EXPECT_LE(r.dev.open_times[1], 2.05 + 1.0 + 0.2 + 0.01);
  const auto rc = pipeline_of<P::Reconnected>(events);
  ASSERT_EQ(rc.size(), 1u);
  EXPECT_EQ(rc[0].reason, "默认输出设备已切换");
  EXPECT_EQ(rc[0].name, "Headphones");
  EXPECT_EQ(rc[0].attempt, 1u);
  EXPECT_GE(rc[0].gap_ms, 200.0);
  // The reopen reports Reconnected, not a second Opened.
  EXPECT_EQ(pipeline_of<P::Opened>(events).size(), 1u);

  // Reconnected comes right before the next chunk, which carries the gap.
  std::size_t at = 0;
  // Finds the Reconnected event so the next event can be checked.
  while (!std::holds_alternative<P>(events[at].kind) ||
         !std::holds_alternative<P::Reconnected>(std::get<P>(events[at].kind).kind)) {
    ++at;
  }
  const auto* next = std::get_if<AudioChunk>(&events[at + 1].kind);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->gap);
  EXPECT_DOUBLE_EQ(next->gap_ms, rc[0].gap_ms);
  EXPECT_TRUE(next->synthetic);  // the new stream starts from an empty backlog

  const auto chunks = chunks_of(events);
  EXPECT_EQ(ts_jumps(chunks).size(), 1u);  // the reopen restarts the schedule
  const auto s = r.stats();
  EXPECT_EQ(s.reconnect_count, 1u);
  // The reopen counts as a second entry alignment.
  EXPECT_EQ(s.entry_aligns, 2u);
}

TEST(CaptureThread, AnUnreadableIdCountsAsAChange) {
  Rig r;
  r.dev.flow(0.0, 10.0, 160, 0.01);
  // From 1.5 s the id cannot be read; that first turn from present to absent is the only switch.
  r.dev.id_at = [](double t) { return t < 1.5 ? std::optional<std::string>("dev-A") : std::nullopt; };
  const auto events = r.run(4.0);
  expect_well_formed(events, std::nullopt);
  // Present to absent is one switch; absent stays absent afterwards.
  EXPECT_EQ(pipeline_of<P::Reconnected>(events).size(), 1u);
}

TEST(CaptureThread, ADrainErrorReopensAfterFailedAttempts) {
  Rig r;
  r.dev.flow(0.0, 10.0, 160, 0.01);
  const LoopbackError e{LoopbackStep::default_output, "No such entity", 5};
  // The first open succeeds, the next two fail, and the fourth succeeds because the script is then
  // empty.
  r.dev.open_script = {std::nullopt, e, e};
  r.dev.fail_read_at(2.0, {LoopbackStep::get_buffer, "Input/output error", 0x16});
  const auto events = r.run(6.0);
  expect_well_formed(events, std::nullopt);

  ASSERT_EQ(r.dev.open_times.size(), 4u);
  // The first reopen comes 0.2 s after the read error. Later attempts come at 0.7 s and 1.7 s from
  // the error, so the waits are 0.5 s and then 1.0 s.
  const double began = r.dev.open_times[1] - 0.2;
  EXPECT_NEAR(began, 2.0, 0.003);
  EXPECT_NEAR(r.dev.open_times[2] - began, 0.7, 1e-6);
  EXPECT_NEAR(r.dev.open_times[3] - began, 1.7, 1e-6);
  const auto rc = pipeline_of<P::Reconnected>(events);
  ASSERT_EQ(rc.size(), 1u);
  // The reason is built from the step name, the message and the code in hex padded to eight
  // digits.
  EXPECT_EQ(rc[0].reason, "GetBuffer：Input/output error (0x00000016)");
  // attempt counts the successful third reopen.
  EXPECT_EQ(rc[0].attempt, 3u);
  EXPECT_GE(rc[0].gap_ms, 1700.0);
  // The upper bound adds 4096 / 16 = 256 ms on top of the 1.7 s of reopen waits.
  EXPECT_LE(rc[0].gap_ms, 1700.0 + 4096.0 / 16.0);
  EXPECT_EQ(r.stats().reconnect_count, 1u);
  // After the reopen the audio flows again.
  const auto chunks = chunks_of(events);
  EXPECT_FALSE(chunks.back().synthetic);
}

TEST(CaptureThread, ExhaustedReopenEndsTheThreadWithTheReason) {
  Rig r;
  r.dev.flow(0.0, 10.0, 160, 0.01);
  const LoopbackError e{LoopbackStep::enumerator, "Connection refused", 6};
  // The first open succeeds; all four reopens after it fail.
  r.dev.open_script = {std::nullopt, e, e, e, e};
  r.dev.fail_read_at(1.0, {LoopbackStep::packet_size, "Entity killed", 12});
  const auto events = r.run(30.0);
  const std::string reason = "GetNextPacketSize：Entity killed (0x0000000C)";
  expect_well_formed(events, "重连耗尽：" + reason);
  ASSERT_GE(events.size(), 2u);
  // ReopenFailed carries the bare reason and comes just before CaptureStopped, which adds its own
  // prefix.
  const auto* failed = std::get_if<P>(&events[events.size() - 2].kind);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(std::get<P::ReopenFailed>(failed->kind).reason, reason);
  EXPECT_EQ(r.dev.open_times.size(), 5u);
  // The four attempts fall at 0.2, 0.7, 1.7 and 3.7 s after the error at 1.0 s. The thread ends at
  // about 4.7 s, long before the stop set for 30 s.
  EXPECT_NEAR(r.clock.seconds(), 1.0 + 3.7, 0.01);  // ended, not waiting for the stop
  EXPECT_EQ(r.dev.releases, 1);
  const auto s = r.stats();
  // Counters are published in full even when the capture ends by failure.
  EXPECT_EQ(s.audio_frames + s.synth_silence_frames, chunks_of(events).size());
}

TEST(CaptureThread, AFailedOpenAtStartEndsWithTheOpenError) {
  struct Case {
    std::optional<LoopbackError> open_error;
    platform::LoopbackFormat mix;
    std::string reason;
  };
  const platform::LoopbackFormat f32{platform::kWaveFormatIeeeFloat, 32, 48000, 2, {}};
  // The first two cases fail the open itself. The last two open successfully but have an
  // unsupported format (8-bit PCM) or a rate of 0 Hz.
  const std::vector<Case> cases = {
      {LoopbackError{LoopbackStep::default_output, "No such entity", 5}, f32,
       "打不开采集设备：没有可用的默认输出设备：No such entity (0x00000005)"},
      {LoopbackError{LoopbackStep::enumerator, "Connection refused", 6}, f32,
       "打不开采集设备：创建 IMMDeviceEnumerator 失败：Connection refused (0x00000006)"},
      {std::nullopt, {platform::kWaveFormatPcm, 8, 48000, 2, {}}, "打不开采集设备：不支持的混音格式：tag=1 bits=8"},
      {std::nullopt, {platform::kWaveFormatIeeeFloat, 32, 0, 2, {}}, "打不开采集设备：不支持的采样率：0 Hz"},
  };
  for (const auto& c : cases) {
    Rig r;
    if (c.open_error) r.dev.open_script.push_back(c.open_error);
    r.dev.mix = c.mix;
    const auto events = r.run(10.0);
    // Only CaptureStopped is emitted, with no Opened event before it, and no virtual time passes.
    ASSERT_EQ(events.size(), 1u) << c.reason;
    EXPECT_EQ(std::get<live::CaptureStopped>(events[0].kind).reason, c.reason);
    EXPECT_EQ(r.clock.seconds(), 0.0);
    EXPECT_EQ(r.dev.releases, 1);
  }
}

TEST(CaptureThread, DiscontinuitiesAreCountedAndReported) {
  Rig r;
  r.dev.flow(0.0, 4.0, 160, 0.01);
  // Three flagged packets in all, two of them at the same time and one of those marked silent.
  r.dev.packet_at(1.005, {16, false, true});
  r.dev.packet_at(2.005, {16, false, true});
  r.dev.packet_at(2.005, {16, true, true});
  const auto events = r.run(3.0);
  expect_well_formed(events, std::nullopt);
  const auto d = pipeline_of<P::Discontinuity>(events);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].count, 1u);
  EXPECT_EQ(d[1].count, 2u);
  EXPECT_GE(d[1].ts_ms, kAnchorEpochMs + 2005.0);
  // overflow_count reaches 3, one for each flagged packet, including the silent one.
  EXPECT_EQ(r.stats().overflow_count, 3u);
}

TEST(CaptureThread, AStandingBacklogIsTrimmedWithoutMovingTheTimeStamps) {
  Rig r;
  r.dev.flow(0.0, 20.0, 160, 0.01);
  // A one-time 800-frame extra stays in the backlog as a surplus.
  r.dev.packet_at(1.0005, {800});  // a standing surplus once audio flows
  const auto events = r.run(15.3);
  expect_well_formed(events, std::nullopt);
  const auto chunks = chunks_of(events);
  const auto s = r.stats();
  EXPECT_EQ(s.depth_trims, 2u);
  // Two trims together remove 4 ms, which is 64 samples.
  EXPECT_DOUBLE_EQ(s.depth_trim_ms, 4.0);
  ASSERT_TRUE(s.depth_floor_last.has_value());
  EXPECT_GE(*s.depth_floor_last, 512u + 16u);
  EXPECT_TRUE(ts_jumps(chunks).empty());
  expect_counting_from(real_samples(chunks), 0.0f);

  Rig off;
  // A window of 0 chunks turns off both trimming and the floor tracking.
  off.cfg.trim_window_chunks = 0;
  off.dev.flow(0.0, 20.0, 160, 0.01);
  off.dev.packet_at(1.0005, {800});
  off.run(15.3);
  EXPECT_EQ(off.stats().depth_trims, 0u);
  EXPECT_FALSE(off.stats().depth_floor_last.has_value());
}

TEST(CaptureThread, TheSteadyBacklogWithoutSurplusIsNotTrimmed) {
  Rig r;
  r.dev.flow(0.0, 20.0, 160, 0.01);
  r.run(5.3);
  const auto s = r.stats();
  ASSERT_TRUE(s.depth_floor_last.has_value());
  // With no surplus, the floor stays below 512 + 16, and nothing is trimmed.
  EXPECT_LT(*s.depth_floor_last, 512u + 16u);
  EXPECT_EQ(s.depth_trims, 0u);
}

// A scenario that passes through every state: silence, flow, a discontinuity, a switch with a
// failed attempt, a drain error. Stopping at any call of the clock ends it promptly and cleanly.
TEST(CaptureThread, StopAtAnyPointEndsPromptlyWithCaptureStoppedLast) {
  auto scenario = [](Rig& r) {
    r.dev.flow(0.0, 10.0, 160, 0.01);
    r.dev.packet_at(0.5, {16, false, true});
    r.dev.id_at = [](double t) { return std::optional<std::string>(t < 0.8 ? "dev-A" : "dev-B"); };
    r.dev.open_script = {std::nullopt, LoopbackError{LoopbackStep::start, "Timeout", 8}};
    r.dev.fail_read_at(3.0, {LoopbackStep::release_buffer, "Bad state", 15});
  };
  Rig full;
  scenario(full);
  full.run(5.0);
  // The full, unstopped run counts its calls to now(); those are the stop points tried below.
  const std::uint64_t calls = full.clock.now_calls();
  ASSERT_GT(calls, 1000u);

  // The step 1 + n/64 tests every early call and grows sparser later, so the runs cover all the
  // calls without trying each one.
  for (std::uint64_t n = 1; n < calls; n += 1 + n / 64) {
    Rig r;
    scenario(r);
    // The stop is set inside the n-th call to now(), so it lands between any two steps of the
    // loop.
    r.clock.on_now_call(n, [&r] {
      r.stop_set_at = r.clock.seconds();
      r.cfg.stop->store(true);
    });
    audio::capture_thread_main(r.cfg, r.dev, r.clock);
    const auto events = drain_queue(*r.cfg.queue);
    expect_well_formed(events, std::nullopt);
    ASSERT_GE(r.stop_set_at, 0.0) << n;
    // The capture ends within 50 ms of virtual time after the stop.
    EXPECT_LE(r.clock.seconds() - r.stop_set_at, 0.05 + 1e-9) << n;
    EXPECT_EQ(r.dev.releases, 1) << n;
    const auto s = r.stats();
    EXPECT_EQ(s.audio_frames + s.synth_silence_frames, chunks_of(events).size()) << n;
    // Stops at the first failing stop point instead of flooding the output.
    if (testing::Test::HasFailure()) break;
  }
}

TEST(CaptureThread, AStopAfterOpeningEndsBeforeAnyChunk) {
  Rig r;
  // The stop is set before the thread starts: it opens, emits the pipeline event, then
  // CaptureStopped, with no chunk in between.
  r.cfg.stop->store(true);
  const auto events = r.run(1.0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<P>(events[0].kind));
  expect_well_formed(events, std::nullopt);
}

// Records the name of the thread that calls open, then fails the open so the thread ends at once.
class NameRecorder final : public platform::LoopbackDevice {
 public:
  std::string* seen;
  explicit NameRecorder(std::string* s) : seen(s) {}
  Result<void, LoopbackError> open() override {
    // The buffer is zeroed, so a failed name lookup leaves an empty string.
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    *seen = buf;
    return err(LoopbackError{LoopbackStep::enumerator, "Connection refused", 6});
  }
  std::string name() const override { return {}; }
  platform::LoopbackFormat format() const override { return {}; }
  Result<std::optional<platform::LoopbackPacket>, LoopbackError> next_packet() override {
    return std::optional<platform::LoopbackPacket>{};
  }
  std::optional<std::string> default_device_id() override { return std::nullopt; }
  void close() override {}
  void release() override {}
};

// The open always fails, so the thread ends by itself and join returns with no stop needed.
TEST(CaptureThread, RunsOnAThreadNamedDesktopCapture) {
  std::string seen;
  audio::CaptureConfig cfg;
  cfg.queue = live::live_queue_new();
  std::thread t = audio::start_capture_thread(cfg, std::make_unique<NameRecorder>(&seen),
                                              std::make_shared<VirtualClock>());
  t.join();
  EXPECT_EQ(seen, "desktop-capture");
  const auto events = drain_queue(*cfg.queue);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<live::CaptureStopped>(events[0].kind).reason,
            "打不开采集设备：创建 IMMDeviceEnumerator 失败：Connection refused (0x00000006)");
}

}  // namespace
}  // namespace orv::capture_test
