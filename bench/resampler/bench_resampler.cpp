// Resampling throughput to 16 kHz: ours against libsoxr (HQ) and speexdsp (quality 5), same input,
// fed in 10 ms device packets as the capture does. Ends with a table of ratios.
//
//   bench_resampler [--benchmark_min_time=2]
//
// x_realtime is seconds of audio resampled per second of CPU time.

#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include "audio/resampler.hpp"

namespace {

// Every benchmark resamples kSeconds of input to this rate on each iteration.
constexpr std::uint32_t kOutRate = 16000;
constexpr int kSeconds = 10;

// Speech-like test signal: a few tones plus deterministic noise, well inside [-1, 1].
std::vector<float> make_input(std::uint32_t rate) {
  // One channel of kSeconds at the given rate, e.g. 48000 × 10 = 480000 samples.
  std::vector<float> x(static_cast<std::size_t>(rate) * kSeconds);
  std::uint32_t lcg = 12345;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The LCG step makes the noise the same on every run and at every rate.
    lcg = lcg * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^24 give [0, 1); subtracting 0.5 gives [-0.5, 0.5), so the noise
    // term adds at most 0.05 and the peak stays below 0.3 + 0.2 + 0.1 + 0.05 = 0.65.
    const double noise = static_cast<double>(lcg >> 8) / 16777216.0 - 0.5;
    x[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220.0 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1875.0 * t) +
                              0.1 * std::sin(2 * std::numbers::pi * 6100.0 * t) + 0.1 * noise);
  }
  return x;
}

// Each rate's input is built on first request and then reused. The returned reference stays valid
// because std::map nodes do not move when others are inserted.
const std::vector<float>& input(std::uint32_t rate) {
  static std::map<std::uint32_t, std::vector<float>> cache;
  auto it = cache.find(rate);
  if (it == cache.end()) it = cache.emplace(rate, make_input(rate)).first;
  return it->second;
}

// A 10 ms packet: 480 frames at 48000 Hz and 441 at 44100 Hz.
std::size_t packet_frames(std::uint32_t rate) { return rate / 100; }

void finish(benchmark::State& state) {
  // kIsRate makes the library divide by the run's time, so the counter is seconds of audio per
  // second of time. Each iteration counts kSeconds.
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ours(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const std::vector<float>& x = input(rate);
  auto made = orv::audio::resampler_new(rate, kOutRate);
  if (!made.ok()) {
    state.SkipWithError(made.error().c_str());
    return;
  }
  orv::audio::Resampler r = std::move(made).value();
  const std::size_t step = packet_frames(rate);
  for (auto _ : state) {
    // Both rates split into exactly 1000 packets (480000 / 480 and 441000 / 441). A remainder
    // would be skipped.
    for (std::size_t pos = 0; pos + step <= x.size(); pos += step) {
      // Here each packet returns a new vector, so allocation is part of the measured cost, while
      // the two libraries below write into a buffer allocated once.
      std::vector<float> y = orv::audio::resampler_process(r, std::span<const float>(x).subspan(pos, step));
      benchmark::DoNotOptimize(y.data());
    }
  }
  finish(state);
}

void BM_soxr_hq(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const std::vector<float>& x = input(rate);
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_t s = soxr_create(rate, kOutRate, 1, &error, &io, &quality, &runtime);
  if (error != nullptr) {
    state.SkipWithError(error);
    return;
  }
  const std::size_t step = packet_frames(rate);
  // Output is about a third of the input length at these rates (480 in, about 160 out), so step
  // frames are ample room.
  std::vector<float> y(step);
  for (auto _ : state) {
    for (std::size_t pos = 0; pos + step <= x.size(); pos += step) {
      std::size_t used = 0;
      std::size_t made = 0;
      // The used and made counts are not checked; only the call's cost is measured.
      soxr_process(s, x.data() + pos, step, &used, y.data(), y.size(), &made);
      benchmark::DoNotOptimize(y.data());
    }
  }
  soxr_delete(s);
  finish(state);
}

void BM_speexdsp_q5(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const std::vector<float>& x = input(rate);
  int error = 0;
  SpeexResamplerState* s = speex_resampler_init(1, rate, kOutRate, 5, &error);
  if (s == nullptr) {
    state.SkipWithError(speex_resampler_strerror(error));
    return;
  }
  const std::size_t step = packet_frames(rate);
  std::vector<float> y(step);
  for (auto _ : state) {
    for (std::size_t pos = 0; pos + step <= x.size(); pos += step) {
      // Both lengths are in-out arguments overwritten by the call, so they are set again for every
      // packet.
      auto in_len = static_cast<spx_uint32_t>(step);
      auto out_len = static_cast<spx_uint32_t>(y.size());
      speex_resampler_process_float(s, 0, x.data() + pos, &in_len, y.data(), &out_len);
      benchmark::DoNotOptimize(y.data());
    }
  }
  speex_resampler_destroy(s);
  finish(state);
}

// Each implementation runs once per input rate, and the rate becomes the run's args string used as
// a key in the ratio table.
BENCHMARK(BM_ours)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_soxr_hq)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_speexdsp_q5)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the real-time factors kept for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a redirected run stays plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Errored runs and aggregate rows such as means from repetitions are skipped, so only plain
      // iteration runs fill the table.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto it = run.counters.find("x_realtime");
      if (it == run.counters.end()) continue;
      // Rows are keyed by the args string (the rate) and columns by benchmark function name. A
      // later run with the same key overwrites an earlier one.
      factors_[run.run_name.args][run.run_name.function_name] = it->second.value;
    }
    // The runs are still passed on, so the usual console output is unchanged.
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    std::printf("\n%-8s %12s %12s %12s %14s %14s\n", "rate", "ours", "soxr HQ", "speexdsp q5",
                "ours/speexdsp", "ours/soxr");
    for (const auto& [rate, by_name] : factors_) {
      const double ours = value(by_name, "BM_ours");
      const double soxr = value(by_name, "BM_soxr_hq");
      const double speex = value(by_name, "BM_speexdsp_q5");
      // A missing implementation prints as 0x, and a ratio whose divisor is missing prints as 0.00
      // instead of dividing by zero.
      std::printf("%-8s %11.0fx %11.0fx %11.0fx %14.2f %14.2f\n", rate.c_str(), ours, soxr, speex,
                  speex > 0 ? ours / speex : 0.0, soxr > 0 ? ours / soxr : 0.0);
    }
    std::printf("goal: ours/speexdsp >= 0.50\n");
  }

 private:
  // An absent key reads as 0.0, which print_ratios treats as no result.
  static double value(const std::map<std::string, double>& m, const std::string& key) {
    const auto it = m.find(key);
    return it == m.end() ? 0.0 : it->second;
  }

  std::map<std::string, std::map<std::string, double>> factors_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Exits with status 1 on flags the library did not consume, before anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The table is printed only after every selected benchmark has finished, so each rate has all
  // its columns.
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
