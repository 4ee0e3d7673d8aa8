// Worker overhead: real-time factor of `orvanta --asr-replay` with the tiny test model against a
// bare C program that feeds the same 16 kHz signal to sherpa-onnx directly.
//
// Each program also runs on an empty input (no chunks), which measures its start-up: process,
// shared libraries, ONNX Runtime and the model. orvanta is the whole desktop executable, and
// linking its GTK/WebKit libraries alone takes a few hundred milliseconds, which the tiny model's
// decoding does not outweigh; so the goal applies to the net figure, (full − empty) per second of
// audio, which is what our WAV reading, resampling, chunking and JSON lines add to the decoding.
// Goal: net ratio <= 1.1. The fastest run of each counts (the machine may be busy).
//
//   bench_asr_overhead [--benchmark_filter=...]
//
// rtf is wall-clock seconds per second of audio (lower is faster).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kAudioSeconds = 60.0;

struct Fixture {
  fs::path dir;
  std::string model;
  std::string wav;
  std::string pcm;
  std::string empty_wav;
  std::string empty_pcm;
  double audio_s = 0.0;  // the fed signal, tail silence included
  bool ok = false;
};

int run(const std::vector<std::string>& args, const std::string& stdout_path = "/dev/null") {
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void put(std::ofstream& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Speech-like bursts: 0.8 s of tone, 1.7 s of silence, repeated; 16-bit mono at 16 kHz.
void write_wav(const std::string& path, double seconds) {
  const auto n = static_cast<std::uint32_t>(seconds * 16000);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put(out, 36 + 2 * n, 4);
  out.write("WAVEfmt ", 8);
  put(out, 16, 4);
  put(out, 1, 2);
  put(out, 1, 2);
  put(out, 16000, 4);
  put(out, 32000, 4);
  put(out, 2, 2);
  put(out, 16, 2);
  out.write("data", 4);
  put(out, 2 * n, 4);
  for (std::uint32_t i = 0; i < n; ++i) {
    const bool loud = (i % 40000) < 12800;
    const double v = loud ? 0.5 * std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(i) / 16000.0) : 0.0;
    put(out, static_cast<std::uint32_t>(static_cast<std::int16_t>(v * 32767.0)), 2);
  }
}

const Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    x.dir = fs::temp_directory_path() / ("orv-bench-asr-" + std::to_string(::getpid()));
    fs::create_directories(x.dir);
    x.model = (x.dir / "model").string();
    x.wav = (x.dir / "speech.wav").string();
    x.pcm = (x.dir / "speech.f32").string();
    if (run({"/usr/bin/python3", MAKE_MODEL_PY, x.model}) != 0) {
      std::fprintf(stderr, "could not generate the test model (python3-onnx, python3-numpy)\n");
      return x;
    }
    x.empty_wav = (x.dir / "empty.wav").string();
    x.empty_pcm = (x.dir / "empty.f32").string();
    write_wav(x.wav, kAudioSeconds);
    write_wav(x.empty_wav, 0.0);
    std::ofstream(x.empty_pcm, std::ios::binary).flush();
    // The replay tool's own dump is the bare program's input, so both feed the same chunks.
    if (run({ORVANTA_EXE, "--asr-replay", x.wav, x.model, "--dump-pcm", x.pcm}) != 0) {
      std::fprintf(stderr, "orvanta --asr-replay failed: are the sherpa-onnx libraries beside %s?\n", ORVANTA_EXE);
      return x;
    }
    x.audio_s = static_cast<double>(fs::file_size(x.pcm)) / 4.0 / 16000.0;
    x.ok = true;
    return x;
  }();
  return f;
}

std::map<std::string, double>& best_rtf() {
  static std::map<std::string, double> m;
  return m;
}

void measure(benchmark::State& state, const std::string& name, const std::vector<std::string>& args) {
  const Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture not available");
    return;
  }
  double best = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int code = run(args);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    if (code != 0) {
      state.SkipWithError("run failed");
      return;
    }
    best = std::min(best, s / f.audio_s);
  }
  state.counters["rtf"] = best;
  best_rtf()[name] = best;
}

std::string lib_dir() { return fs::path(ORVANTA_EXE).parent_path().string(); }

void BM_replay(benchmark::State& state) {
  const Fixture& f = fixture();
  measure(state, "replay", {ORVANTA_EXE, "--asr-replay", f.wav, f.model});
}

void BM_replay_startup(benchmark::State& state) {
  const Fixture& f = fixture();
  measure(state, "replay_startup", {ORVANTA_EXE, "--asr-replay", f.empty_wav, f.model, "--tail-silence-s", "0"});
}

void BM_bare_c(benchmark::State& state) {
  const Fixture& f = fixture();
  measure(state, "bare", {BARE_FEED_EXE, lib_dir(), f.model, f.pcm});
}

void BM_bare_c_startup(benchmark::State& state) {
  const Fixture& f = fixture();
  measure(state, "bare_startup", {BARE_FEED_EXE, lib_dir(), f.model, f.empty_pcm});
}

BENCHMARK(BM_replay)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_replay_startup)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_bare_c)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_bare_c_startup)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& m = best_rtf();
  if (m.count("replay") && m.count("bare")) {
    std::printf("\ngross rtf: replay %.5f, bare C %.5f, ratio %.3f\n", m["replay"], m["bare"], m["replay"] / m["bare"]);
  }
  if (m.count("replay") && m.count("bare") && m.count("replay_startup") && m.count("bare_startup")) {
    // The start-up runs' rtf is their time over the same audio length, so it subtracts directly.
    const double replay = m["replay"] - m["replay_startup"];
    const double bare = m["bare"] - m["bare_startup"];
    std::printf("net rtf:   replay %.5f, bare C %.5f, ratio %.3f (goal <= 1.1)\n", replay, bare, replay / bare);
  }
  std::error_code ec;
  fs::remove_all(fixture().dir, ec);
  return 0;
}
