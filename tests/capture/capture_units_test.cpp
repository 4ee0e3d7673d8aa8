// The pieces under the capture loop: sample formats, downmix, error texts, anchors, drain, open,
// reopen and the stop-aware sleep.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/capture_clock.hpp"
#include "audio/capture_config.hpp"
#include "audio/capture_errors.hpp"
#include "audio/capture_reopen.hpp"
#include "audio/capture_state.hpp"
#include "audio/downmix.hpp"
#include "audio/loopback_capture.hpp"
#include "audio/sample_format.hpp"
#include "capture/capture_fakes.hpp"

namespace orv::capture_test {
namespace {

using audio::SampleFormat;
using platform::LoopbackError;
using platform::LoopbackFormat;
using platform::LoopbackStep;

// Builds a byte vector from int literals; each int is narrowed to std::byte, so only its low eight
// bits survive.
std::vector<std::byte> bytes(std::initializer_list<int> v) {
  std::vector<std::byte> out;
  for (int b : v) out.push_back(static_cast<std::byte>(b));
  return out;
}

// One conversion case pairs the raw little-endian bytes for a format with the floats they must
// decode to; want.size() also serves as the sample count passed to append_converted.
struct ConvertCase {
  SampleFormat format;
  std::vector<std::byte> data;
  std::vector<float> want;
};

// Integer samples are divided by 2^(bits-1). For I16, bytes 00 80 read little-endian as -32768 and
// give -1.0, and FF 7F read as 32767 and give 32767/32768. The F32 input is memcpy'd from a float,
// so the expected value matches bit for bit.
TEST(SampleFormat, ConvertsEachFormatToF32) {
  const float quarter = 0.25f;
  std::vector<std::byte> f32(4);
  std::memcpy(f32.data(), &quarter, 4);
  const std::vector<ConvertCase> cases = {
      {SampleFormat::I16, bytes({0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40, 0xFF, 0xFF}),
       {-1.0f, 32767.0f / 32768.0f, 0.5f, -1.0f / 32768.0f}},
      {SampleFormat::I24, bytes({0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0x7F}),
       {-1.0f, -1.0f / 8388608.0f, 0.5f, 8388607.0f / 8388608.0f}},
      {SampleFormat::I32, bytes({0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0xFF}),
       {-1.0f, 0.5f, -1.0f / 2147483648.0f}},
      {SampleFormat::F32, f32, {0.25f}},
  };
  for (const auto& c : cases) {
    std::vector<float> out{9.0f};  // appended after what is there
    audio::append_converted(c.format, c.data, c.want.size(), out);
    // The 9.0 sentinel must still sit at index 0, which shows that the converted samples follow
    // the existing content instead of replacing it.
    ASSERT_EQ(out.size(), c.want.size() + 1);
    EXPECT_EQ(out[0], 9.0f);
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out[i + 1], c.want[i]) << i;
  }
}

TEST(SampleFormat, ShortDataBecomesZerosInsteadOfAnOverRead) {
  std::vector<float> out;
  audio::append_converted(SampleFormat::I16, bytes({0x00, 0x40, 0x00, 0xC0, 0x7F}), 4, out);
  EXPECT_EQ(out, (std::vector<float>{0.5f, -0.5f, 0.0f, 0.0f}));
}

// Builds a 48 kHz stereo extensible mix format whose sub-format carries kind in byte 0 and a fixed
// tail. With good_tail false the last byte changes, so the tail no longer matches and
// classification must reject the format whatever kind says.
LoopbackFormat extensible(std::uint32_t kind, std::uint16_t bits, bool good_tail = true) {
  LoopbackFormat f{platform::kWaveFormatExtensible, bits, 48000, 2, {}};
  const std::uint8_t guid[16] = {static_cast<std::uint8_t>(kind), 0, 0, 0, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  std::memcpy(f.sub_format.data(), guid, 16);
  if (!good_tail) f.sub_format[15] = 0x72;
  return f;
}

// Plain tag 1 with 16, 24 or 32 bits gives the integer format of that width, and tag 3 gives F32
// only with 32 bits. Any other tag or width gives nullopt. Extensible formats are sorted the same
// way by their sub-format kind and bits field.
TEST(SampleFormat, ClassifiesMixFormats) {
  struct Case {
    LoopbackFormat mix;
    std::optional<SampleFormat> want;
  };
  const std::vector<Case> cases = {
      {{1, 16, 48000, 2, {}}, SampleFormat::I16},
      {{1, 24, 48000, 2, {}}, SampleFormat::I24},
      {{1, 32, 48000, 2, {}}, SampleFormat::I32},
      {{3, 32, 48000, 2, {}}, SampleFormat::F32},
      {{3, 64, 48000, 2, {}}, std::nullopt},
      {{1, 8, 48000, 2, {}}, std::nullopt},
      {{2, 16, 48000, 2, {}}, std::nullopt},
      {extensible(3, 32), SampleFormat::F32},
      {extensible(1, 24), SampleFormat::I24},
      // 24 valid bits in a 32-bit container: the container decides.
      {extensible(1, 32), SampleFormat::I32},
      {extensible(1, 16), SampleFormat::I16},
      {extensible(2, 16), std::nullopt},
      {extensible(1, 16, false), std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(audio::classify_mix_format(cases[i].mix), cases[i].want) << i;
}

// Each group of `channels` samples becomes its average: {0.5,-0.5} gives 0.0 and {1.0,0.0} gives
// 0.5. The fifth sample has no partner and is dropped. One channel or zero channels returns the
// input unchanged.
TEST(Downmix, AveragesWholeFramesAndIgnoresAStraySample) {
  const std::vector<float> stereo{0.5f, -0.5f, 1.0f, 0.0f, 0.75f};
  EXPECT_EQ(audio::downmix(stereo, 2), (std::vector<float>{0.0f, 0.5f}));
  EXPECT_EQ(audio::downmix(std::vector<float>{0.3f, 0.6f, 0.9f}, 3), (std::vector<float>{(0.3f + 0.6f + 0.9f) / 3.0f}));
  EXPECT_EQ(audio::downmix(std::vector<float>{0.1f, 0.2f}, 1), (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(audio::downmix(std::vector<float>{0.1f, 0.2f}, 0), (std::vector<float>{0.1f, 0.2f}));
}

// Trailing whitespace is trimmed from the message, and the code follows in parentheses as eight
// upper-case hex digits. When the trimmed message is empty, as with " \n", only the bare hex code
// remains.
TEST(CaptureErrors, DisplayIsMessageThenCode) {
  EXPECT_EQ(audio::error_display("Connection refused", 6), "Connection refused (0x00000006)");
  EXPECT_EQ(audio::error_display("Entity killed \r\n", 12), "Entity killed (0x0000000C)");
  EXPECT_EQ(audio::error_display("", 0x8889000Au), "0x8889000A");
  EXPECT_EQ(audio::error_display(" \n", 0), "0x00000000");
}

// Each listed LoopbackStep gets its own prefix, and the error_display form of the message and code
// follows it.
TEST(CaptureErrors, EachStepHasItsPrefix) {
  const std::vector<std::pair<LoopbackStep, std::string>> cases = {
      {LoopbackStep::enumerator, "创建 IMMDeviceEnumerator 失败：X (0x00000001)"},
      {LoopbackStep::default_output, "没有可用的默认输出设备：X (0x00000001)"},
      {LoopbackStep::activate, "激活 IAudioClient 失败：X (0x00000001)"},
      {LoopbackStep::mix_format, "GetMixFormat 失败：X (0x00000001)"},
      {LoopbackStep::initialize, "loopback 初始化失败：X (0x00000001)"},
      {LoopbackStep::get_service, "GetService 失败：X (0x00000001)"},
      {LoopbackStep::start, "Start 失败：X (0x00000001)"},
      {LoopbackStep::packet_size, "GetNextPacketSize：X (0x00000001)"},
      {LoopbackStep::get_buffer, "GetBuffer：X (0x00000001)"},
      {LoopbackStep::release_buffer, "ReleaseBuffer：X (0x00000001)"},
  };
  for (const auto& [step, want] : cases) EXPECT_EQ(audio::loopback_error_text({step, "X", 1}), want);
  // The unsupported-format text carries the raw tag and bit depth rather than a formatted error
  // code.
  EXPECT_EQ(audio::unsupported_mix_text(65534, 24), "不支持的混音格式：tag=65534 bits=24");
}

// Chunk frames are the target rate times chunk_ms / 1000, rounded half away from zero: 500 Hz for
// 1 ms is 0.5 frames, which rounds to 1. The defaults give 512 frames, which is 16 kHz for 32 ms.
// A zero rate yields zero frames.
TEST(CaptureSizes, DerivedFromTheSettings) {
  audio::CaptureConfig cfg;
  audio::CaptureSizes s = audio::capture_sizes(cfg);
  EXPECT_EQ(s.chunk_frames, 512u);
  EXPECT_EQ(s.floor_frames, 512u);
  EXPECT_EQ(s.cap_frames, 4096u);
  EXPECT_DOUBLE_EQ(s.chunk_s, 0.032);
  cfg.target_rate = 500;
  cfg.chunk_ms = 1;  // 0.5 frames: half away from zero
  EXPECT_EQ(audio::capture_sizes(cfg).chunk_frames, 1u);
  cfg.target_rate = 0;
  EXPECT_EQ(audio::capture_sizes(cfg).chunk_frames, 0u);
  cfg.target_rate = 16000;
  cfg.chunk_ms = 32;
  // With the deepest possible depth, the frame cap would overflow a uint64, so it must saturate at
  // the maximum instead of wrapping.
  cfg.depth_max_chunks = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(audio::capture_sizes(cfg).cap_frames, std::numeric_limits<std::uint64_t>::max());
}

// The 0.12 s sleep runs in slices of at most 50 ms, so the virtual clock records three sleeps.
// Negative and NaN durations return true at once and leave the clock untouched.
TEST(SleepUnlessStopped, SleepsTheFullTimeInSlices) {
  VirtualClock clock;
  std::atomic<bool> stop{false};
  EXPECT_TRUE(audio::sleep_unless_stopped(clock, 0.12, stop));
  EXPECT_DOUBLE_EQ(clock.seconds(), 0.12);
  EXPECT_EQ(clock.sleeps(), 3u);  // 50 + 50 + 20 ms
  EXPECT_TRUE(audio::sleep_unless_stopped(clock, -1.0, stop));
  EXPECT_TRUE(audio::sleep_unless_stopped(clock, std::nan(""), stop));
  EXPECT_DOUBLE_EQ(clock.seconds(), 0.12);
}

// The clock raises stop at 0.731 s. Stop is checked between slices of at most 50 ms, so the sleep
// must return false by 0.781 s. A second call made with stop already set returns false without
// advancing the clock.
TEST(SleepUnlessStopped, NoticesTheStopWithinFiftyMilliseconds) {
  VirtualClock clock;
  std::atomic<bool> stop{false};
  clock.at(0.731, [&] { stop = true; });
  EXPECT_FALSE(audio::sleep_unless_stopped(clock, 2.0, stop));
  EXPECT_LE(clock.seconds(), 0.731 + 0.05);
  const double before = clock.seconds();
  EXPECT_FALSE(audio::sleep_unless_stopped(clock, 1.0, stop));
  EXPECT_EQ(clock.seconds(), before);
}

// Member order matters here: the device is built from the clock, and the state from the device, so
// each must be declared after what it uses.
struct StateRig {
  VirtualClock clock;
  ScriptedDevice dev{clock};
  audio::CaptureState st{dev};
};

// consumed_frames is scaled by ratio into a device-frame position (consumed times 3), and the time
// is then interpolated linearly between (device frame, ms) anchor pairs. A position before the
// first anchor clamps to that anchor's time. Past the last anchor the time is extrapolated at the
// device rate.
TEST(CaptureAnchors, InterpolatesTheCaptureTimeOfAChunkEnd) {
  StateRig r;
  r.st.device.rate = 48000;
  r.st.ratio = 3.0;
  r.st.anchor_frames = {1000, 2000, 3000};
  r.st.anchor_ms = {10, 20, 30};
  const std::vector<std::pair<std::uint64_t, double>> cases = {
      {100, 10.0},   // pos 300: before the first anchor
      {500, 15.0},   // pos 1500: halfway between the first two
      {1000, 30.0},  // pos 3000: on the last anchor
      {1160, 40.0},  // pos 3480: 480 device frames past it at 48 kHz
  };
  for (const auto& [consumed, want] : cases) {
    r.st.consumed_frames = consumed;
    ASSERT_TRUE(audio::chunk_capture_ms(r.st).has_value());
    EXPECT_DOUBLE_EQ(*audio::chunk_capture_ms(r.st), want) << consumed;
  }
  // Anchor rings of unequal length, or empty rings, give no time at all instead of a guess.
  r.st.anchor_ms.pop_back();
  EXPECT_FALSE(audio::chunk_capture_ms(r.st).has_value());
  r.st.anchor_frames.clear();
  r.st.anchor_ms.clear();
  EXPECT_FALSE(audio::chunk_capture_ms(r.st).has_value());
}

TEST(CaptureAppend, DownmixesRecordsAnchorsAndKeepsRingsBounded) {
  StateRig r;
  r.dev.mix = {platform::kWaveFormatIeeeFloat, 32, 16000, 2, {}};
  ASSERT_TRUE(audio::open_capture_device(r.st, 16000));
  // Packet i is read at i ms and holds frames {0.5,-0.5} and {1.0,0.0}, which downmix to 0.0 and
  // 0.5. Each packet adds two frames and one anchor pair of cumulative device frames and read time
  // plus epoch.
  for (int i = 0; i < 257; ++i) {
    audio::capture_append(r.st, {{0.5f, -0.5f, 1.0f, 0.0f}, 0.001 * i}, kAnchorEpochMs);
  }
  EXPECT_EQ(r.st.device_frames_total, 514u);
  ASSERT_EQ(r.st.anchor_frames.size(), audio::kAnchorRingSize);
  ASSERT_EQ(r.st.anchor_ms.size(), audio::kAnchorRingSize);
  // The 257th packet pushed out the first pair.
  EXPECT_EQ(r.st.anchor_frames.front(), 4.0);
  // The oldest surviving pair belongs to the second packet: 4 cumulative frames, read 1 ms after
  // the epoch.
  EXPECT_DOUBLE_EQ(r.st.anchor_ms.front(), kAnchorEpochMs + 1.0);
  EXPECT_EQ(r.st.anchor_frames.back(), 514.0);
  ASSERT_EQ(r.st.pending.size(), 514u);  // 16 kHz to 16 kHz passes through
  EXPECT_EQ(r.st.pending[0], 0.0f);
  EXPECT_EQ(r.st.pending[1], 0.5f);
  // A packet without a whole frame changes nothing.
  audio::capture_append(r.st, {{0.25f}, 9.0}, kAnchorEpochMs);
  EXPECT_EQ(r.st.device_frames_total, 514u);
  EXPECT_EQ(r.st.anchor_frames.back(), 514.0);
}

// The fake device returns frame*10+channel for each sample. Draining at 4 ms joins all three
// waiting packets into one block stamped with the drain time: frames 0 and 1 give 0,1,10,11. The
// silent frame 2 gives zeros instead of 20,21, and frame 3 gives 30,31. The discontinuous packet
// raises the counter once.
TEST(CaptureDrain, JoinsWaitingPacketsUnderOneReadTime) {
  StateRig r;
  r.dev.mix.channels = 2;
  r.dev.sample = [](std::uint64_t f, std::uint16_t c) { return static_cast<float>(f * 10 + c); };
  r.dev.packet_at(0.001, {2, false, false});
  r.dev.packet_at(0.002, {1, true, true});  // silent and discontinuous
  r.dev.packet_at(0.003, {1, false, false});
  ASSERT_TRUE(audio::loopback_open(r.st.device));
  r.clock.advance(0.004);
  auto d = audio::capture_drain(r.st.device, r.clock);
  ASSERT_TRUE(d.ok());
  ASSERT_TRUE(d->has_value());
  EXPECT_EQ((*d)->samples, (std::vector<float>{0, 1, 10, 11, 0, 0, 30, 31}));
  EXPECT_DOUBLE_EQ((*d)->read_at, 0.004);
  EXPECT_EQ(r.st.device.discontinuities, 1u);
  // With nothing waiting, the drain succeeds with an empty optional, which is kept apart from the
  // error case.
  auto again = audio::capture_drain(r.st.device, r.clock);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->has_value());
}

// Draining a device that was never opened is an error, not an empty result. A read failure is
// formatted with its step prefix and the code 0x16 as eight hex digits.
TEST(CaptureDrain, FailsWithoutAStreamAndOnAReadError) {
  StateRig r;
  auto closed = audio::capture_drain(r.st.device, r.clock);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "采集流未打开");

  r.dev.packet_at(0.001, {4, false, false});
  r.dev.fail_read_at(0.001, {LoopbackStep::get_buffer, "Input/output error", 0x16});
  ASSERT_TRUE(audio::loopback_open(r.st.device));
  r.clock.advance(0.001);
  auto failed = audio::capture_drain(r.st.device, r.clock);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "GetBuffer：Input/output error (0x00000016)");
}

// A failed open reports its step prefix, keeps the friendly name, and leaves the device closed.
// After the unsupported-format failure the fake has counted exactly one close. The tag 65534 in
// that message comes from kWaveFormatExtensible, which the extensible helper sets.
TEST(LoopbackOpen, ReportsTheStepAndKeepsTheName) {
  StateRig r;
  r.dev.friendly = "HDMI";
  r.dev.open_script.push_back(LoopbackError{LoopbackStep::initialize, "Timeout", 8});
  auto failed = audio::loopback_open(r.st.device);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "loopback 初始化失败：Timeout (0x00000008)");
  EXPECT_EQ(r.st.device.name, "HDMI");
  EXPECT_FALSE(r.st.device.open);

  r.dev.mix = extensible(1, 24, false);
  auto unsupported = audio::loopback_open(r.st.device);
  ASSERT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.error(), "不支持的混音格式：tag=65534 bits=24");
  EXPECT_EQ(r.dev.closes, 1);
  EXPECT_FALSE(r.st.device.open);

  r.dev.mix = extensible(1, 24);
  ASSERT_TRUE(audio::loopback_open(r.st.device));
  EXPECT_EQ(r.st.device.format, SampleFormat::I24);
  EXPECT_EQ(r.st.device.rate, 48000u);
  EXPECT_EQ(r.st.device.channels, 2u);
}

// A zero mix rate is refused by open_capture_device with the rate in the message, and the device
// stays closed.
TEST(LoopbackOpen, RefusesARateTheResamplerCannotTake) {
  StateRig r;
  r.dev.mix.rate = 0;
  auto opened = audio::open_capture_device(r.st, 16000);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "不支持的采样率：0 Hz");
  EXPECT_FALSE(r.st.device.open);
}

// The constructor opens the device at the config's target rate and then clears open_times, so
// entries recorded later come only from capture_reopen. reopen passes a fixed reason and the
// caller's backlog in frames.
struct ReopenRig {
  VirtualClock clock;
  ScriptedDevice dev{clock};
  audio::CaptureState st{dev};
  audio::CaptureConfig cfg;
  ReopenRig() {
    cfg.stop = std::make_shared<std::atomic<bool>>(false);
    cfg.queue = std::make_shared<live::LiveQueue>(1000);
    cfg.stats = std::make_shared<audio::PipelineStats>();
    EXPECT_TRUE(audio::open_capture_device(st, cfg.target_rate));
    dev.open_times.clear();
  }
  audio::ReopenOutcome reopen(std::size_t backlog) {
    return audio::capture_reopen(st, cfg, clock, "默认输出设备已切换", backlog);
  }
};

// One successful attempt resets the device frame total, the consumed frames and both anchor rings.
// The ratio is recomputed from the new 48 kHz mix as 48000/16000 = 3. A single Reconnected event
// carries the reason, the new name, the gap, attempt 1 and the epoch plus 200 ms.
TEST(CaptureReopen, FirstAttemptRenewsTheStreamAndReportsTheGap) {
  ReopenRig r;
  r.st.anchor_frames = {160};
  r.st.anchor_ms = {1.0};
  r.st.device_frames_total = 160;
  r.st.consumed_frames = 100;
  r.dev.mix = {platform::kWaveFormatPcm, 16, 48000, 2, {}};
  r.dev.friendly = "Headphones";
  const audio::ReopenOutcome out = r.reopen(1000);
  ASSERT_EQ(out.kind, audio::ReopenOutcome::Kind::reopened);
  // 1000 frames at 16 kHz plus the 0.2 s wait before the attempt.
  EXPECT_DOUBLE_EQ(out.gap_ms, 262.5);
  EXPECT_EQ(r.dev.closes, 1);
  ASSERT_EQ(r.dev.open_times.size(), 1u);
  EXPECT_DOUBLE_EQ(r.dev.open_times[0], 0.2);
  EXPECT_EQ(r.st.counters.reconnect_count, 1u);
  EXPECT_EQ(r.st.device_frames_total, 0u);
  EXPECT_EQ(r.st.consumed_frames, 0u);
  EXPECT_TRUE(r.st.anchor_frames.empty());
  EXPECT_TRUE(r.st.anchor_ms.empty());
  EXPECT_DOUBLE_EQ(r.st.ratio, 3.0);
  EXPECT_EQ(r.st.device.format, SampleFormat::I16);

  const auto events = drain_queue(*r.cfg.queue);
  ASSERT_EQ(events.size(), 1u);
  const auto& p = std::get<live::PipelineEvent>(events[0].kind);
  const auto& rc = std::get<live::PipelineEvent::Reconnected>(p.kind);
  EXPECT_EQ(rc, (live::PipelineEvent::Reconnected{"默认输出设备已切换", "Headphones", 262.5, 1,
                                                  kAnchorEpochMs + 200.0}));
}

TEST(CaptureReopen, WaitsBeforeEachAttemptAndCountsThem) {
  ReopenRig r;
  const LoopbackError e{LoopbackStep::default_output, "No such entity", 5};
  r.dev.open_script = {e, e, e};
  r.dev.open_cost_s = 0.01;
  const audio::ReopenOutcome out = r.reopen(0);
  ASSERT_EQ(out.kind, audio::ReopenOutcome::Kind::reopened);
  ASSERT_EQ(r.dev.open_times.size(), 4u);
  const std::vector<double> want = {0.2, 0.71, 1.72, 3.73};  // 0.2, 0.5, 1, 2 s waits plus each open
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(r.dev.open_times[i], want[i], 1e-9);
  // With no backlog, the gap runs until the fourth open finishes: 3.73 s plus 0.01 s open cost
  // gives 3740 ms.
  EXPECT_NEAR(out.gap_ms, 3740.0, 1e-6);
  const auto events = drain_queue(*r.cfg.queue);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<live::PipelineEvent::Reconnected>(std::get<live::PipelineEvent>(events[0].kind).kind).attempt, 4u);
}

// Four failures use up all four waits, leave reconnect_count at zero, and queue one ReopenFailed
// event stamped after all the waits: 0.2+0.5+1+2 s, or 3700 ms. With an empty backoff list no open
// is tried, yet a ReopenFailed event is still queued.
TEST(CaptureReopen, EveryAttemptFailing) {
  ReopenRig r;
  const LoopbackError e{LoopbackStep::enumerator, "Connection refused", 6};
  r.dev.open_script = {e, e, e, e};
  const audio::ReopenOutcome out = r.reopen(0);
  EXPECT_EQ(out.kind, audio::ReopenOutcome::Kind::failed);
  EXPECT_EQ(out.reason, "默认输出设备已切换");
  EXPECT_EQ(r.dev.open_times.size(), 4u);
  EXPECT_EQ(r.st.counters.reconnect_count, 0u);
  const auto events = drain_queue(*r.cfg.queue);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<live::PipelineEvent::ReopenFailed>(std::get<live::PipelineEvent>(events[0].kind).kind),
            (live::PipelineEvent::ReopenFailed{"默认输出设备已切换", kAnchorEpochMs + 3700.0}));

  ReopenRig none;
  none.cfg.reopen_backoff_s.clear();
  EXPECT_EQ(none.reopen(0).kind, audio::ReopenOutcome::Kind::failed);
  EXPECT_TRUE(none.dev.open_times.empty());
  EXPECT_EQ(drain_queue(*none.cfg.queue).size(), 1u);
}

// The stop fires at 2.5 s, inside the wait that began after the third failed open at 1.7 s. It is
// noticed within one 50 ms slice, no fourth open happens, and no event is queued.
TEST(CaptureReopen, AStopDuringTheLongWaitIsNoticedWithinFiftyMilliseconds) {
  ReopenRig r;
  const LoopbackError e{LoopbackStep::enumerator, "Connection refused", 6};
  r.dev.open_script = {e, e, e};
  r.clock.at(2.5, [&] { r.cfg.stop->store(true); });  // inside the 2 s wait before the fourth try
  const audio::ReopenOutcome out = r.reopen(0);
  EXPECT_EQ(out.kind, audio::ReopenOutcome::Kind::stopped);
  EXPECT_LE(r.clock.seconds(), 2.55);
  EXPECT_EQ(r.dev.open_times.size(), 3u);
  EXPECT_EQ(drain_queue(*r.cfg.queue).size(), 0u);
}

// With a zero wait and no backlog, the gap is still floored at one chunk, 32 ms. In the second
// call the stop arrives at 0.5 ms, during the 1 ms open. The open completes and queues Reconnected
// before the stopped outcome, so the queue holds two events across both calls.
TEST(CaptureReopen, GapIsAtLeastOneChunkAndAStopAfterTheOpenStillReportsIt) {
  ReopenRig r;
  r.cfg.reopen_backoff_s = {0.0};
  EXPECT_DOUBLE_EQ(r.reopen(0).gap_ms, 32.0);

  r.dev.open_cost_s = 0.001;
  r.clock.at(0.0005, [&] { r.cfg.stop->store(true); });
  EXPECT_EQ(r.reopen(0).kind, audio::ReopenOutcome::Kind::stopped);
  EXPECT_EQ(drain_queue(*r.cfg.queue).size(), 2u);  // both Reconnected
}

}  // namespace
}  // namespace orv::capture_test
