/*
 * Runs run_local_loop over a closed input channel filled in advance. FakeEngine records every
 * feed, reset and decode. The hooks collect written lines and turn the crash hook into an
 * exception. The tests fix the loop's batch rules: one decode after a batch that fed samples, and
 * none after resets alone or after a quit. They also check the returned chunk count, when crash
 * injection fires, and that a failed write ends the loop.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "asr/input_channel.hpp"
#include "asr/local_loop.hpp"
#include "json/json.hpp"

namespace {

using orv::asr::WorkerInput;

// Records the calls; each decode reports the running counters like the real recognizer.
class FakeEngine final : public orv::asr::LocalEngine {
 public:
  // feed adds to the running total fed. reset copies that total into seg. decode reports both, so
  // the result carries the total and where the current segment began.
  void feed(std::span<const float> s) override {
    calls.push_back("feed " + std::to_string(s.size()));
    fed += s.size();
  }
  void reset() override {
    calls.push_back("reset");
    seg = fed;
  }
  orv::live::RawResult decode() override {
    calls.push_back("decode");
    orv::live::RawResult r;
    r.fed_samples = fed;
    r.seg_fed_samples = seg;
    return r;
  }
  std::vector<std::string> calls;
  std::uint64_t fed = 0;
  std::uint64_t seg = 0;
};

// The crash hook throws this so control leaves run_local_loop the way a crash would, carrying the
// chunk number the hook received.
struct CrashReached {
  std::uint64_t chunks;
};

struct LoopRun {
  std::vector<std::string> calls;
  std::vector<std::string> lines;
  std::optional<std::uint64_t> crashed_at;
  std::uint64_t chunks = 0;
};

WorkerInput samples(std::size_t n) { return WorkerInput{WorkerInput::Samples{std::vector<float>(n, 0.1f)}}; }
const WorkerInput kReset{WorkerInput::Reset{}};
const WorkerInput kQuit{WorkerInput::Quit{}};

// Everything is queued before the loop starts, so the whole list is one batch.
LoopRun run(std::vector<WorkerInput> inputs, std::optional<std::uint64_t> crash_after = std::nullopt,
        bool output_fails = false) {
  auto [tx, rx] = orv::asr::make_input_channel();
  for (auto& in : inputs) tx.send(std::move(in));
  // Closing the sender lets the loop end once the queue is drained instead of waiting for more
  // input.
  tx.close();
  FakeEngine engine;
  LoopRun r;
  orv::asr::LocalLoopHooks hooks;
  hooks.write_line = [&](std::string_view line) {
    r.lines.emplace_back(line);
    return !output_fails;
  };
  hooks.crash = [](std::uint64_t n) { throw CrashReached{n}; };  // the worker does not return either
  try {
    r.chunks = orv::asr::run_local_loop(rx, engine, crash_after, hooks);
  } catch (const CrashReached& c) {
    r.crashed_at = c.chunks;
  }
  r.calls = engine.calls;
  return r;
}

// Reads one unsigned integer field from a written JSON line.
std::uint64_t field(const std::string& line, const char* key) {
  return orv::json::parse(line).value()[key].get<std::uint64_t>();
}

TEST(LocalLoop, OneBatchFeedsEverythingThenDecodesOnce) {
  LoopRun r = run({samples(512), kReset, samples(512)});
  EXPECT_EQ(r.calls, (std::vector<std::string>{"feed 512", "reset", "feed 512", "decode"}));
  ASSERT_EQ(r.lines.size(), 1u);
  // Trace: feed 512, reset sets seg to 512, feed 512 brings fed to 1024. The single decode
  // therefore reports 1024 and 512.
  EXPECT_EQ(field(r.lines[0], "fed_samples"), 1024u);
  EXPECT_EQ(field(r.lines[0], "seg_fed_samples"), 512u);
  // Only the two sample inputs count as chunks; the reset does not.
  EXPECT_EQ(r.chunks, 2u);
}

TEST(LocalLoop, ResetsAloneDecodeNothing) {
  LoopRun r = run({kReset, kReset});
  EXPECT_EQ(r.calls, (std::vector<std::string>{"reset", "reset"}));
  EXPECT_TRUE(r.lines.empty());
}

TEST(LocalLoop, ZeroSamplesCountAsAChunkAndDecode) {
  LoopRun r = run({samples(0)});
  EXPECT_EQ(r.calls, (std::vector<std::string>{"feed 0", "decode"}));
  EXPECT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.chunks, 1u);
}

TEST(LocalLoop, QuitDropsTheRestOfItsBatchAndDecodesNothing) {
  LoopRun r = run({samples(512), kQuit, samples(512), kReset});
  // The quit stops everything queued after it, including the later samples and reset.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"feed 512"}));
  EXPECT_TRUE(r.lines.empty());
}

TEST(LocalLoop, CrashInjectionFiresAtItsChunkBeforeAnyLine) {
  LoopRun r = run({samples(1), samples(1), samples(1), samples(1)}, 3);
  // Crash injection fires on the third chunk, after its feed and before any decode, so the fourth
  // chunk is never fed.
  EXPECT_EQ(r.crashed_at, 3u);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"feed 1", "feed 1", "feed 1"}));
  EXPECT_TRUE(r.lines.empty());
  // crash_after 0 never fires: both chunks run to the end without a crash.
  EXPECT_EQ(run({samples(1), samples(1)}, 0).crashed_at, std::nullopt);
}

TEST(LocalLoop, FailedOutputEndsTheLoop) {
  auto [tx, rx] = orv::asr::make_input_channel();
  tx.send(samples(1));
  FakeEngine engine;
  int writes = 0;
  orv::asr::LocalLoopHooks hooks;
  hooks.write_line = [&](std::string_view) {
    ++writes;
    return false;
  };
  hooks.crash = [](std::uint64_t) {};
  // The sender stays open: only the failed write can end this loop.
  EXPECT_EQ(orv::asr::run_local_loop(rx, engine, std::nullopt, hooks), 1u);
  // One chunk, one decode and one refused write; the loop then returns the chunk count 1 even
  // though the channel is still open.
  EXPECT_EQ(writes, 1);
}

}  // namespace
