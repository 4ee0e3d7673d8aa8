// CPU cost of the whole capture path per second of audio: a 48 kHz stereo float device (scripted,
// in virtual time, so it runs at full speed) through conversion, downmix, resampling, pacing and the
// live queue, then 20 ms Opus frames at the default bitrate.
//
//   bench_capture [--benchmark_min_time=2]
//
// rtf is CPU seconds per second of audio (goal: at most 0.01, 1% of one core).

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/capture_thread.hpp"
#include "capture/capture_fakes.hpp"
#include "opus/opus_bitrate.hpp"
#include "opus/opus_encoder.hpp"

namespace {

using orv::capture_test::ScriptedDevice;
using orv::capture_test::VirtualClock;

constexpr double kAudioSeconds = 10.0;
constexpr std::uint32_t kDeviceRate = 48000;

double thread_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One second of speech-like stereo, looked up rather than computed so the fake costs little.
const std::vector<float>& device_signal() {
  static const std::vector<float> s = [] {
    std::vector<float> v(kDeviceRate * 2);
    std::uint32_t lcg = 12345;
    for (std::uint32_t i = 0; i < kDeviceRate; ++i) {
      const double t = static_cast<double>(i) / kDeviceRate;
      lcg = lcg * 1664525u + 1013904223u;
      const double noise = static_cast<double>(lcg >> 8) / 16777216.0 - 0.5;
      const double x = 0.3 * std::sin(2 * std::numbers::pi * 220.0 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1875.0 * t) +
                       0.05 * noise;
      v[2 * i] = static_cast<float>(x);
      v[2 * i + 1] = static_cast<float>(0.8 * x);
    }
    return v;
  }();
  return s;
}

orv::opus::OpusEncoder& encoder() {
  static std::optional<orv::opus::OpusEncoder> enc = [] {
    auto r = orv::opus::opus_load(orv::opus::kDefaultBitrate);
    if (!r) {
      std::fprintf(stderr, "bench_capture: Opus not available: %s\n", r.error().c_str());
      std::exit(1);
    }
    return std::optional<orv::opus::OpusEncoder>(std::move(r).value());
  }();
  return *enc;
}

// Captures kAudioSeconds of the scripted device; the chunks are left in the queue.
std::shared_ptr<orv::live::LiveQueue> capture_once() {
  VirtualClock clock;
  ScriptedDevice dev(clock);
  dev.mix = {orv::platform::kWaveFormatIeeeFloat, 32, kDeviceRate, 2, {}};
  const std::vector<float>& sig = device_signal();
  dev.sample = [&sig](std::uint64_t frame, std::uint16_t ch) { return sig[(frame % kDeviceRate) * 2 + ch]; };
  dev.flow(0.0, kAudioSeconds + 1.0, kDeviceRate / 100, 0.01);
  orv::audio::CaptureConfig cfg;
  cfg.stop = std::make_shared<std::atomic<bool>>(false);
  cfg.queue = std::make_shared<orv::live::LiveQueue>(1u << 20);
  cfg.stats = std::make_shared<orv::audio::PipelineStats>();
  clock.at(kAudioSeconds, [stop = cfg.stop] { stop->store(true); });
  orv::audio::capture_thread_main(cfg, dev, clock);
  return cfg.queue;
}

// Pops every chunk and encodes 320-sample frames from them, as the live adapter does.
std::size_t encode_all(orv::live::LiveQueue& q) {
  std::vector<float> carry;
  std::size_t bytes = 0;
  while (q.size() > 0) {
    auto e = orv::live::live_queue_pop(q);
    if (!e) break;
    const auto* chunk = std::get_if<orv::live::AudioChunk>(&e->kind);
    if (chunk == nullptr) continue;
    carry.insert(carry.end(), chunk->samples.begin(), chunk->samples.end());
    std::size_t off = 0;
    for (; off + orv::opus::kFrameSamples <= carry.size(); off += orv::opus::kFrameSamples) {
      auto packet = orv::opus::opus_encode_frame(
          encoder(), std::span<const float>(carry).subspan(off, orv::opus::kFrameSamples));
      if (packet) bytes += packet->size();
    }
    carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(off));
  }
  return bytes;
}

void report_rtf(benchmark::State& state, double cpu_s) {
  state.counters["rtf"] = cpu_s / (kAudioSeconds * static_cast<double>(state.iterations()));
}

void BM_CaptureToOpus(benchmark::State& state) {
  encoder();
  double cpu = 0.0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const double t0 = thread_cpu_s();
    auto q = capture_once();
    bytes += encode_all(*q);
    cpu += thread_cpu_s() - t0;
  }
  benchmark::DoNotOptimize(bytes);
  report_rtf(state, cpu);
}

void BM_CaptureOnly(benchmark::State& state) {
  double cpu = 0.0;
  for (auto _ : state) {
    const double t0 = thread_cpu_s();
    auto q = capture_once();
    benchmark::DoNotOptimize(q->size());
    cpu += thread_cpu_s() - t0;
  }
  report_rtf(state, cpu);
}

void BM_OpusOnly(benchmark::State& state) {
  encoder();
  double cpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto q = capture_once();
    state.ResumeTiming();
    const double t0 = thread_cpu_s();
    benchmark::DoNotOptimize(encode_all(*q));
    cpu += thread_cpu_s() - t0;
  }
  report_rtf(state, cpu);
}

BENCHMARK(BM_CaptureToOpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpusOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
