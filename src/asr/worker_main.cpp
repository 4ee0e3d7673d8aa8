/*
 * Runs the recognition worker process. asr_worker_run sends it to the cloud engine when the
 * environment asks for that, and to the local path otherwise. The local path parses its arguments,
 * loads the native library, checks the model files and builds the recognizer. At the first failure
 * it writes one error line and returns that step's exit code; on success it writes a ready line
 * carrying the load time. Only after that does a detached thread begin reading standard input into
 * an input channel, while the main thread runs the local loop over the receiving end and writes
 * result lines through the same LineWriter.
 */
#include "asr/worker_main.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include "asr/cloud_engine.hpp"
#include "asr/engine_choice.hpp"
#include "asr/input_channel.hpp"
#include "asr/line_writer.hpp"
#include "asr/local_loop.hpp"
#include "asr/local_recognizer.hpp"
#include "asr/sherpa_library.hpp"
#include "asr/thread_name.hpp"
#include "asr/worker_args.hpp"
#include "asr/worker_frames.hpp"
#include "asr/worker_lines.hpp"
#include "json/json.hpp"

namespace orv::asr {

namespace {

// write may accept fewer bytes than asked, so the loop retries with the rest. A zero or negative
// return stops quietly, because standard error is the last place left to report to.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Ends the process at once, without unwinding and without writing anything more.
[[noreturn]] void crash_now(std::uint64_t chunk_count) {
  write_stderr("ASR_WORKER_CRASH_AFTER=" + std::to_string(chunk_count) + "：按调试注入主动崩溃\n");
  std::abort();
}

// Adapts the recognizer functions to the LocalEngine interface that the loop drives. It holds only
// a reference, so the recognizer must outlive the adapter; both live in run_local_engine's scope.
class RecognizerEngine final : public LocalEngine {
 public:
  explicit RecognizerEngine(LocalRecognizer& r) : r_(r) {}
  void feed(std::span<const float> samples) override { recognizer_feed(r_, samples); }
  void reset() override { recognizer_reset(r_); }
  live::RawResult decode() override { return recognizer_decode(r_); }

 private:
  LocalRecognizer& r_;
};

// The detached thread owns the sender. If the thread cannot start, the worker aborts, because it
// could never receive input.
void start_stdin_reader(InputSender tx) {
  try {
    std::thread([tx = std::move(tx)]() mutable {
      name_this_thread("asr-worker-stdin");
      run_input_reader(STDIN_FILENO, tx);
    }).detach();
  } catch (const std::system_error& e) {
    write_stderr(std::string("无法启动 stdin 读取线程：") + e.what() + "\n");
    std::abort();
  }
}

int run_local_engine(std::span<const std::string> args, const platform::Env& env) {
  const LocalWorkerArgs a = parse_local_worker_args(args);
  LineWriter out(STDOUT_FILENO);
  // flush runs only after write_line succeeds, and the combined result is discarded.
  auto emit = [&](const json::Value& line) { (void)(out.write_line(json::write(line)) && out.flush()); };
  const std::optional<std::uint64_t> crash_at = crash_after(env);

  auto api = load_sherpa(executable_dir());
  if (!api) {
    emit(native_missing_line(api.error().library, api.error().message));
    return kExitNativeMissing;
  }
  if (std::vector<std::string> missing = model_dir_missing_files(a.model_dir); !missing.empty()) {
    emit(model_missing_line(missing, a.model_dir));
    return kExitModelMissing;
  }

  // Timing starts after the library and model checks, so load_ms covers only the creation of the
  // recognizer.
  const auto start = std::chrono::steady_clock::now();
  auto recognizer = recognizer_create(**api, a.model_dir, a.rule2, a.num_threads);
  if (!recognizer) {
    emit(error_line("init_failed", recognizer.error()));
    return kExitInitFailed;
  }
  LocalReady ready;
  ready.load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ready.num_threads = a.num_threads;
  ready.pid = static_cast<std::int64_t>(::getpid());
  ready.rule2 = a.rule2;
  emit(local_ready_line(ready));

  // Standard input is read only from here on; earlier frames wait in the pipe.
  auto [tx, rx] = make_input_channel();
  start_stdin_reader(std::move(tx));

  RecognizerEngine engine(*recognizer);
  LocalLoopHooks hooks;
  // Gives the loop false when either the write or the flush fails, so it can see a closed output.
  hooks.write_line = [&](std::string_view line) { return out.write_line(line) && out.flush(); };
  hooks.crash = [](std::uint64_t n) { crash_now(n); };
  (void)run_local_loop(rx, engine, crash_at, hooks);

  rx.close();  // the reader stops at its next attempt to pass input; it is never joined
  return kExitOk;  // the recognizer goes with its scope, stream first
}

}  // namespace

int asr_worker_run(std::span<const std::string> args, const platform::Env& env) {
  // The cloud choice is made before any local argument parsing happens.
  if (asr_engine_is_cloud(env)) return run_cloud_engine(args, env);
  return run_local_engine(args, env);
}

int asr_worker_main(std::span<const std::string> args) { return asr_worker_run(args, platform::process_env()); }

}  // namespace orv::asr
