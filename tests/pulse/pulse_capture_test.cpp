// Capture from a real PulseAudio server: a private daemon with null sinks, a tone played into a
// sink with pacat, the capture thread on the real clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <ostream>
#include <thread>

#include "audio/capture_errors.hpp"
#include "audio/capture_thread.hpp"
#include "audio/loopback_capture.hpp"
#include "pulse/pulse_daemon.hpp"

namespace orv::pulse_test {
namespace {

using live::AudioChunk;
using live::LiveEvent;
using P = live::PipelineEvent;
using Clock = std::chrono::steady_clock;

// Pitch and peak level of the played tone; its expected RMS is 0.5 / √2 ≈ 0.354.
constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.5;

// Writes `seconds` of a sine as interleaved float32le, the same on every channel.
std::string write_tone(const std::string& dir, int rate, int channels, double seconds) {
  const std::string path = dir + "/tone.raw";
  std::ofstream out(path, std::ios::binary);
  // A 4 s tone at 48000 Hz stereo is 192000 frames, or 384000 floats.
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> buf(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(kToneAmplitude * std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) / rate));
    for (int c = 0; c < channels; ++c) buf[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
  }
  // Written without a header, so the player must be told the rate and channel count separately.
  out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size() * sizeof(float)));
  return path;
}

double rms(const std::vector<float>& s) {
  double sum = 0.0;
  for (float v : s) sum += static_cast<double>(v) * v;
  // Empty input gives 0 instead of dividing by zero.
  return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// The frequency with the most energy, scanned in 10 Hz steps with the Goertzel filter.
double dominant_hz(const std::vector<float>& s, double rate) {
  double best_hz = 0.0;
  double best = -1.0;
  // Scans from 50 Hz up to just below half the rate. With 10 Hz steps, the answer can be off by up
  // to one step.
  for (double hz = 50.0; hz < rate / 2.0; hz += 10.0) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double q1 = 0.0;
    double q2 = 0.0;
    for (float v : s) {
      // The Goertzel recurrence q0 = 2cos(w)·q1 - q2 + x. After the loop, q1 and q2 hold the last
      // two states.
      const double q0 = coeff * q1 - q2 + v;
      q2 = q1;
      q1 = q0;
    }
    // Squared magnitude of the bin, computed from the last two states. The largest wins, and a tie
    // keeps the lower frequency.
    const double power = q1 * q1 + q2 * q2 - coeff * q1 * q2;
    if (power > best) {
      best = power;
      best_hz = hz;
    }
  }
  return best_hz;
}

// A capture thread on the real clock against the test's daemon.
class Capture {
 public:
  explicit Capture(const std::string& server) {
    cfg_.stop = std::make_shared<std::atomic<bool>>(false);
    // A queue of 2^20 events, so the test's polling does not cause drops.
    cfg_.queue = live::live_queue_new(1u << 20);
    cfg_.stats = std::make_shared<audio::PipelineStats>();
    // The capture thread owns the loopback device and the clock. cfg_ shares the stop flag, event
    // queue and pipeline stats with it.
    thread_ = audio::start_capture_thread(cfg_, std::make_unique<platform::PulseLoopback>(server),
                                          std::make_shared<audio::SteadyCaptureClock>());
  }
  ~Capture() { stop(); }

  // Pops events until `want` accepts one or `within` passes; true when accepted.
  template <class Want>
  bool wait_for(std::chrono::milliseconds within, Want want) {
    // Spins on the queue without sleeping. Every popped event is kept in events_, so later checks
    // can see the whole history, not only the accepted event.
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
      std::optional<LiveEvent> e = live::live_queue_pop(*cfg_.queue);
      if (!e) continue;
      events_.push_back(*e);
      // The accepted event is always the last one kept, which callers read through
      // events().back().
      if (want(events_.back())) return true;
    }
    return false;
  }
  void stop() {
    // Returns at once on a second call, so an explicit stop followed by the destructor is fine.
    if (!thread_.joinable()) return;
    // Setting the flag before join lets the thread leave its loop. Events queued since the last
    // wait are drained afterwards, which keeps the final CaptureStopped.
    cfg_.stop->store(true);
    thread_.join();
    while (auto e = live::live_queue_pop(*cfg_.queue)) events_.push_back(std::move(*e));
  }
  const std::vector<LiveEvent>& events() const { return events_; }
  // snapshot reads the counters the capture thread has published so far.
  audio::PipelineCounters stats() const { return cfg_.stats->snapshot(); }

 private:
  audio::CaptureConfig cfg_;
  std::thread thread_;
  std::vector<LiveEvent> events_;
};

template <class T>
const T* pipeline_as(const LiveEvent& e) {
  // Pipeline events sit in a nested variant, so both levels must match; anything else gives
  // nullptr.
  const auto* p = std::get_if<P>(&e.kind);
  return p != nullptr ? std::get_if<T>(&p->kind) : nullptr;
}

const live::CaptureStopped* last_stop(const std::vector<LiveEvent>& events) {
  // Returns nullptr when there are no events or when the last event is of another kind.
  return events.empty() ? nullptr : std::get_if<live::CaptureStopped>(&events.back().kind);
}

class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Each test gets its own private daemon; why explains a failed start.
    daemon_ = PulseDaemon::start(why);
    ASSERT_NE(daemon_, nullptr) << why;
  }
  void pactl_ok(const std::vector<std::string>& args) {
    const test::ExeRun r = daemon_->pactl(args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  std::string sink_description(const std::string& sink) {
    // The probe is opened on the given sink only to read the name it reports, which Reconnected
    // events later carry. It leaves that sink as the default.
    platform::PulseLoopback probe(daemon_->server());
    pactl_ok({"set-default-sink", sink});
    EXPECT_TRUE(probe.open().ok());
    return probe.name();
  }

  std::unique_ptr<PulseDaemon> daemon_;
};

struct SinkCase {
  std::string format;  // as module-null-sink takes it
  int rate;
  int channels;
  // tag and bits are what the loopback reports for the recorded stream, which can differ from the
  // sink's own format.
  std::uint16_t tag;   // the stream format we record in
  std::uint16_t bits;
};

// Lets test output name a case by format, rate and channel count.
void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.format << " " << c.rate << " Hz " << c.channels << " ch"; }

class PulseToneCapture : public PulseCapture, public ::testing::WithParamInterface<SinkCase> {};

// Every sink format we convert directly, and one the server converts to float for us.
INSTANTIATE_TEST_SUITE_P(SinkFormats, PulseToneCapture,
                         ::testing::Values(SinkCase{"s16le", 44100, 2, 1, 16}, SinkCase{"float32le", 48000, 2, 3, 32},
                                           SinkCase{"s24le", 48000, 1, 1, 24}, SinkCase{"s32le", 32000, 2, 1, 32},
                                           SinkCase{"s16be", 22050, 2, 3, 32}),
                         [](const auto& p) { return p.param.format; });

TEST_P(PulseToneCapture, ATonePlayedIntoTheSinkIsCapturedAtItsLevelAndPitch) {
  const SinkCase c = GetParam();
  // Creates a null sink with the case's format, rate and channels, then makes it the default so
  // the capture opens it.
  pactl_ok({"load-module", "module-null-sink", "sink_name=tone", "format=" + c.format,
            "rate=" + std::to_string(c.rate), "channels=" + std::to_string(c.channels)});
  pactl_ok({"set-default-sink", "tone"});
  {
    platform::PulseLoopback probe(daemon_->server());
    ASSERT_TRUE(probe.open().ok());
    // The s16be case expects the same tag and width as float32le, the format the server converts
    // it to.
    EXPECT_EQ(probe.format().tag, c.tag);
    EXPECT_EQ(probe.format().bits, c.bits);
  }
  Capture cap(daemon_->server());
  // The first event after start reports the opened device, its rate and its channel count.
  ASSERT_TRUE(cap.wait_for(std::chrono::seconds(5), [](const LiveEvent& e) { return pipeline_as<P::Opened>(e) != nullptr; }));
  const P::Opened opened = *pipeline_as<P::Opened>(cap.events().back());
  EXPECT_EQ(opened.device_id, "tone");
  EXPECT_EQ(opened.rate, static_cast<std::uint32_t>(c.rate));
  EXPECT_EQ(opened.channels, static_cast<std::uint16_t>(c.channels));

  // The tone is always 48 kHz stereo, so the server converts it to each sink's format, rate and
  // channel count.
  Child player = daemon_->play("tone", write_tone(daemon_->dir(), 48000, 2, 4.0), 48000, 2);
  ASSERT_TRUE(player.started());

  // Half a second of loud audio, after the first loud chunk (the resampler's ramp-in).
  std::vector<float> loud;
  int seen_loud = 0;
  // Any synthetic or quiet chunk clears what was gathered, so the result is one unbroken loud run.
  // The first loud chunk is skipped. 8192 samples at the 16 kHz output are about 0.51 s.
  const bool got = cap.wait_for(std::chrono::seconds(8), [&](const LiveEvent& e) {
    const auto* chunk = std::get_if<AudioChunk>(&e.kind);
    if (chunk == nullptr || chunk->synthetic || rms(chunk->samples) < 0.2) {
      loud.clear();
      seen_loud = 0;
      return false;
    }
    if (++seen_loud > 1) loud.insert(loud.end(), chunk->samples.begin(), chunk->samples.end());
    return loud.size() >= 8192;
  });
  player.stop();
  cap.stop();
  ASSERT_TRUE(got) << "no steady tone captured";
  // A margin of 0.015 around 0.354 leaves room for resampling and conversion losses.
  EXPECT_NEAR(rms(loud), kToneAmplitude / std::sqrt(2.0), 0.015);
  // The output is analysed at 16000 Hz, and the 10 Hz tolerance matches the scan step.
  EXPECT_NEAR(dominant_hz(loud, 16000.0), kToneHz, 10.0);

  const auto* stop = last_stop(cap.events());
  ASSERT_NE(stop, nullptr);
  // A clean stop carries no reason, and the tone run must have seen no reconnect.
  EXPECT_FALSE(stop->reason.has_value());
  for (const auto& e : cap.events()) EXPECT_EQ(pipeline_as<P::Reconnected>(e), nullptr);
}

TEST_F(PulseCapture, SwitchingTheDefaultSinkIsFollowedWithinTheNextDeviceCheck) {
  // Done first because it changes the default sink; s1 is made the default afterwards.
  const std::string s2_name = sink_description("s2");
  pactl_ok({"set-default-sink", "s1"});
  Capture cap(daemon_->server());
  ASSERT_TRUE(cap.wait_for(std::chrono::seconds(5), [](const LiveEvent& e) { return std::holds_alternative<AudioChunk>(e.kind); }));
  // The first event must be Opened on s1, ahead of any chunk.
  EXPECT_EQ(pipeline_as<P::Opened>(cap.events().front())->device_id, "s1");

  pactl_ok({"set-default-sink", "s2"});
  const auto switched = Clock::now();
  ASSERT_TRUE(cap.wait_for(std::chrono::seconds(5), [](const LiveEvent& e) { return pipeline_as<P::Reconnected>(e) != nullptr; }));
  // One device check (1 s) plus the first reopen wait (0.2 s), with room for a loaded machine.
  EXPECT_LT(Clock::now() - switched, std::chrono::milliseconds(2000));
  const P::Reconnected rc = *pipeline_as<P::Reconnected>(cap.events().back());
  EXPECT_EQ(rc.reason, "默认输出设备已切换");
  EXPECT_EQ(rc.name, s2_name);
  // The first reconnect attempt succeeds because s2 exists.
  EXPECT_EQ(rc.attempt, 1u);

  ASSERT_TRUE(cap.wait_for(std::chrono::seconds(2), [](const LiveEvent& e) { return std::holds_alternative<AudioChunk>(e.kind); }));
  // The first chunk after the reopen is marked as a gap across the switch.
  EXPECT_TRUE(std::get<AudioChunk>(cap.events().back().kind).gap);
  cap.stop();
  // The pipeline stats count exactly one reconnect.
  EXPECT_EQ(cap.stats().reconnect_count, 1u);
  ASSERT_NE(last_stop(cap.events()), nullptr);
}

TEST_F(PulseCapture, UnloadingTheSinkInUseTriggersAReopen) {
  const test::ExeRun loaded = daemon_->pactl({"load-module", "module-null-sink", "sink_name=s3"});
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  // pactl prints the new module's index. The trailing newline and spaces are stripped before the
  // index goes back to unload-module.
  std::string module = loaded.out;
  while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
  pactl_ok({"set-default-sink", "s3"});

  Capture cap(daemon_->server());
  ASSERT_TRUE(cap.wait_for(std::chrono::seconds(5), [](const LiveEvent& e) { return std::holds_alternative<AudioChunk>(e.kind); }));
  // Unloading the module removes the sink the capture is reading from.
  pactl_ok({"unload-module", module});
  ASSERT_TRUE(cap.wait_for(std::chrono::seconds(5), [](const LiveEvent& e) { return pipeline_as<P::Reconnected>(e) != nullptr; }));
  const P::Reconnected rc = *pipeline_as<P::Reconnected>(cap.events().back());
  // The dead stream is a read error, seen before the once-a-second device check.
  EXPECT_EQ(rc.reason, "GetNextPacketSize：Entity killed (0x0000000C)");
  EXPECT_EQ(rc.attempt, 1u);
  ASSERT_TRUE(cap.wait_for(std::chrono::seconds(2), [](const LiveEvent& e) { return std::holds_alternative<AudioChunk>(e.kind); }));
  cap.stop();
  const auto* stop = last_stop(cap.events());
  ASSERT_NE(stop, nullptr);
  // After a successful reopen the capture still ends cleanly, with no stop reason.
  EXPECT_FALSE(stop->reason.has_value());
}

TEST_F(PulseCapture, AServerThatGoesAwayExhaustsTheReopen) {
  Capture cap(daemon_->server());
  ASSERT_TRUE(cap.wait_for(std::chrono::seconds(5), [](const LiveEvent& e) { return std::holds_alternative<AudioChunk>(e.kind); }));
  // With the server gone, every reopen attempt fails, so the thread gives up and stops with a
  // reason.
  daemon_->kill_now();
  // Up to 10 s, because all reopen waits must run out before the stop.
  ASSERT_TRUE(cap.wait_for(std::chrono::seconds(10), [](const LiveEvent& e) { return std::holds_alternative<live::CaptureStopped>(e.kind); }));
  const auto* stop = last_stop(cap.events());
  ASSERT_NE(stop, nullptr);
  ASSERT_TRUE(stop->reason.has_value());
  EXPECT_EQ(*stop->reason, "重连耗尽：GetNextPacketSize：Connection terminated (0x0000000B)");
  // The event just before the final stop is the last failed reopen. It carries the same read error
  // that follows the prefix in the stop reason.
  const auto* failed = pipeline_as<P::ReopenFailed>(cap.events()[cap.events().size() - 2]);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->reason, "GetNextPacketSize：Connection terminated (0x0000000B)");
}

TEST(PulseNoServer, OpeningWithoutAServerFailsWithTheConnectText) {
  // A fresh, empty temporary directory, so the socket path inside it cannot exist and connecting
  // fails.
  char tmpl[] = "/tmp/orv-nopulse-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string server = std::string("unix:") + tmpl + "/native";
  platform::PulseLoopback probe(server);
  // With no server there is no default device to report.
  EXPECT_FALSE(probe.default_device_id().has_value());

  audio::CaptureConfig cfg;
  cfg.queue = live::live_queue_new();
  // The stop flag is never set, so the thread must end on its own after the open fails, or join
  // would not return.
  std::thread t = audio::start_capture_thread(cfg, std::make_unique<platform::PulseLoopback>(server),
                                              std::make_shared<audio::SteadyCaptureClock>());
  t.join();
  std::vector<LiveEvent> events;
  while (cfg.queue->size() > 0) events.push_back(*live::live_queue_pop(*cfg.queue));
  // The failed open produces a single CaptureStopped and nothing else.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<live::CaptureStopped>(events[0].kind).reason,
            "打不开采集设备：创建 IMMDeviceEnumerator 失败：Connection refused (0x00000006)");
  // Removes the temporary directory made above.
  std::filesystem::remove_all(tmpl);
}

TEST_F(PulseCapture, DrainingAClosedDeviceIsRefused) {
  platform::PulseLoopback dev(daemon_->server());
  audio::LoopbackCapture cap(dev);
  audio::SteadyCaptureClock clock;
  // Draining before loopback_open is refused with kStreamNotOpen.
  auto d = audio::capture_drain(cap, clock);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), audio::kStreamNotOpen);
  ASSERT_TRUE(audio::loopback_open(cap).ok());
  // The daemon's default sink opens as 44100 Hz stereo with 16-bit integer samples.
  EXPECT_EQ(cap.rate, 44100u);
  EXPECT_EQ(cap.channels, 2u);
  EXPECT_EQ(cap.format, audio::SampleFormat::I16);
  audio::capture_end(cap);
  // After capture_end, draining is refused again.
  EXPECT_FALSE(audio::capture_drain(cap, clock).ok());
}

}  // namespace
}  // namespace orv::pulse_test
