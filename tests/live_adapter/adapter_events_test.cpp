/*
 * Checks the capture_state, reconnect, asr_state and stats messages the adapter publishes as it
 * handles pause, device, stop and timing events. It also covers the legacy text path, where audio
 * is written to a local recognition worker instead of being Opus-encoded. FakeLegacy and
 * FakeWorker stand in for the worker side and record each call as a string. That lets the order of
 * segment closes, resets, timeline entries and sample writes be compared as one list. Worker
 * messages carry a generation number, and one tagged with an older generation is ignored.
 */
#include <gtest/gtest.h>

#include "adapter_fixture.hpp"

namespace orv::live {
namespace {

using testing::AdapterFixture;
using testing::chunk;
using testing::of_kind;
using testing::tone;

// Collects the reasons of capture_state events only, in the order they were sent.
std::vector<std::string> reasons(const std::vector<LiveMessage>& ms) {
  std::vector<std::string> out;
  for (auto& e : of_kind<LiveMessage::Event>(ms)) {
    if (e.value["type"] == "capture_state") out.push_back(e.value["reason"]);
  }
  return out;
}

TEST(AdapterEvents, StartPublishesStartingAndLoadsEncoderSilently) {
  AdapterFixture f;
  AdapterState st = f.state();
  adapter_begin(st);
  auto ms = f.drain();
  ASSERT_EQ(ms.size(), 2u);
  // The two messages are the capture_state event and its status. A successful encoder load
  // publishes no asr_state, so that snapshot slot stays empty.
  EXPECT_EQ(reasons(ms), std::vector<std::string>{"启动中"});
  EXPECT_EQ(st.asr_phase, AsrState::Ready);
  EXPECT_FALSE(f.snapshot->copy().asr_state);
}

TEST(AdapterEvents, PauseAndResumeTexts) {
  AdapterFixture f;
  AdapterState st = f.state();
  // There is no adapter_begin here, so a pause is handled on a fresh state. A repeated pause or
  // resume still publishes, with a reason saying nothing changed.
  for (bool p : {true, true, false, false}) adapter_handle(st, LiveEvent{LiveEvent::Pause{p}});
  EXPECT_EQ(reasons(f.drain()), (std::vector<std::string>{"用户暂停", "已经是暂停状态", "用户恢复", "已经在采集"}));
  EXPECT_FALSE(st.paused);
}

TEST(AdapterEvents, OpenedSetsDeviceAndDetail) {
  AdapterFixture f;
  AdapterState st = f.state();
  adapter_handle(st, LiveEvent{PipelineEvent{PipelineEvent::Opened{"id0", "扬声器", 48000, 2, 1.0}}});
  auto ms = f.drain();
  // The reason carries the opened sample rate and channel count.
  EXPECT_EQ(reasons(ms), std::vector<std::string>{"已打开（48000Hz × 2 声道）"});
  EXPECT_EQ(of_kind<LiveMessage::Event>(ms)[0].value["device"], "扬声器");
}

TEST(AdapterEvents, ReconnectedEventThenCaptureState) {
  AdapterFixture f;
  AdapterState st = f.state();
  st.paused = true;
  adapter_handle(st, LiveEvent{PipelineEvent{PipelineEvent::Reconnected{"device changed", "耳机", 64.0, 2, 5.0}}});
  auto ms = f.drain();
  auto events = of_kind<LiveMessage::Event>(ms);
  ASSERT_EQ(events.size(), 2u);
  // The reconnect object is sent before the capture_state event. While paused, its hint says
  // nothing extra was missed, since paused audio is not listened to anyway.
  EXPECT_EQ(json::write(events[0].value),
            R"({"attempt":2,"gap_ms":64.0,"hint":"暂停期间音频设备切换过；暂停时本来就不收音，没有额外漏听。)"
            R"(恢复后按新的默认输出设备采集。","paused":true,"reason":"device changed",)"
            R"("source":"desktop_wasapi_loopback","ts_ms":5.0,"type":"reconnect"})");
  EXPECT_EQ(events[1].value["reason"], "设备切换后已重新打开");
  EXPECT_EQ(events[1].value["device"], "耳机");
  // Audio uplink: only the capture status goes to the gateway, not the reconnect object.
  auto statuses = of_kind<LiveMessage::Status>(ms);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].value["type"], "capture_status");

  st.paused = false;
  // When unpaused, the hint warns that roughly 1 to 2 seconds of speech may have been missed.
  adapter_handle(st, LiveEvent{PipelineEvent{PipelineEvent::Reconnected{"r", "n", 32.0, 1, 6.0}}});
  EXPECT_EQ(of_kind<LiveMessage::Event>(f.drain())[0].value["hint"],
            "检测到音频设备切换，刚才约 1\u20132 秒的提问可能没听到，请让面试官重复一下。");
}

TEST(AdapterEvents, CaptureStoppedWithReasonFailsForGood) {
  AdapterFixture f;
  AdapterState st = f.state();
  adapter_handle(st, LiveEvent{CaptureStopped{}});
  // A stop with no reason publishes nothing.
  EXPECT_TRUE(f.drain().empty());
  adapter_handle(st, LiveEvent{CaptureStopped{"重连耗尽：gone"}});
  auto ms = f.drain();
  ASSERT_EQ(of_kind<LiveMessage::Event>(ms).size(), 1u);
  EXPECT_EQ(of_kind<LiveMessage::Event>(ms)[0].value["state"], "failed");
  // Once failed, later publications keep the failed state and the stored reason, even for a pause.
  adapter_handle(st, LiveEvent{LiveEvent::Pause{true}});
  auto after = of_kind<LiveMessage::Event>(f.drain());
  EXPECT_EQ(after[0].value["state"], "failed");
  EXPECT_EQ(after[0].value["reason"], "重连耗尽：gone");
  // A signal change after the failure publishes nothing.
  adapter_handle(st, LiveEvent{chunk(tone(512), 1.0, 1.0)});
  EXPECT_TRUE(of_kind<LiveMessage::Event>(f.drain()).empty());
}

TEST(AdapterEvents, StatisticsEveryFiveWholeSeconds) {
  AdapterFixture f;
  AdapterState st = f.state();
  auto stats = [&] { return of_kind<LiveMessage::Stats>(f.drain()).size(); };
  // The fixture's steady clock starts at one hour, and stats are due 5000 ms after the state was
  // created. So 4999 ms is too early.
  f.mono += std::chrono::milliseconds(4999);
  adapter_pass_begin(st);
  EXPECT_EQ(stats(), 0u);
  EXPECT_FALSE(f.snapshot->copy().stats);
  f.mono += std::chrono::milliseconds(1);
  adapter_pass_begin(st);
  EXPECT_EQ(stats(), 1u);
  EXPECT_TRUE(f.snapshot->copy().stats);
  f.mono += std::chrono::milliseconds(4000);
  adapter_pass_begin(st);
  EXPECT_EQ(stats(), 0u);
  // The pass at 10080 ms sends stats and restarts the 5-second count from 10080, not from 10000.
  f.mono += std::chrono::milliseconds(1080);  // a long pass: the next one counts from here
  adapter_pass_begin(st);
  EXPECT_EQ(stats(), 1u);
  // Moving the clock backwards does not count as elapsed time.
  f.mono -= std::chrono::seconds(30);  // a clock reading earlier counts as not yet
  adapter_pass_begin(st);
  EXPECT_EQ(stats(), 0u);
}

TEST(AdapterEvents, StopEndsAndTheLastMessageIsTheFinalStats) {
  AdapterFixture f;
  AdapterState st = f.state();
  adapter_begin(st);
  // Stop makes adapter_handle return End. adapter_end then sends the final stats last, closes the
  // channel and drops the encoder.
  EXPECT_EQ(adapter_handle(st, LiveEvent{LiveEvent::Stop{}}), AdapterStep::End);
  adapter_end(st);
  auto ms = f.drain();
  ASSERT_FALSE(ms.empty());
  const auto* last = std::get_if<LiveMessage::Stats>(&ms.back().kind);
  ASSERT_TRUE(last);
  EXPECT_EQ(of_kind<LiveMessage::Stats>(ms).size(), 1u);
  EXPECT_TRUE(f.rx.ended());
  EXPECT_FALSE(st.encoder);
}

// A recorder standing in for the recognition worker side.
struct FakeWorker : WorkerLink {
  // Not owned: it points at FakeLegacy's log, so worker calls and legacy calls interleave in one
  // list.
  std::vector<std::string>* log;
  // When set, both writes report failure, and the adapter then reports the worker as dead.
  bool fail_writes = false;
  explicit FakeWorker(std::vector<std::string>* l) : log(l) {}
  bool write_reset() override { log->push_back("R"); return !fail_writes; }
  bool write_samples(std::span<const float> s) override {
    log->push_back("P" + std::to_string(s.size()));
    return !fail_writes;
  }
};

struct FakeLegacy : LegacyText {
  std::vector<std::string> log;
  FakeWorker* current = nullptr;
  // Each spawn bumps the generation, so here the begin-time spawn is generation 1 and messages
  // tagged 0 are stale.
  void worker_spawn(AdapterState& st) override {
    ++st.generation;
    st.asr_phase = AsrState::Loading;
    auto w = std::make_unique<FakeWorker>(&log);
    current = w.get();
    st.worker = std::move(w);
    log.push_back("spawn");
  }
  void worker_died(AdapterState& st, std::string_view reason) override {
    log.push_back("died:" + std::string(reason));
    st.worker.reset();
    current = nullptr;
  }
  void worker_stop(std::unique_ptr<WorkerLink>) override { log.push_back("stop"); }
  // Logs the sample position and capture time as whole numbers, for example timeline:512@2000.
  void timeline_add(AdapterState&, double p, double c, double) override {
    log.push_back("timeline:" + std::to_string(static_cast<long long>(p)) + "@" +
                  std::to_string(static_cast<long long>(c)));
  }
  Transcript result_transcript(AdapterState& st, const RawResult& r) override {
    Transcript t;
    t.text = r.text;
    t.seg = st.seg;
    return t;
  }
  std::optional<Transcript> segment_close(AdapterState&, double) override {
    log.push_back("close");
    return std::nullopt;
  }
};

TEST(AdapterLegacyText, FeedsTheWorkerOnceReadyAndIgnoresOldGenerations) {
  AdapterFixture f;
  f.env->set("DESKTOP_LEGACY_TEXT", "1");
  auto legacy = std::make_shared<FakeLegacy>();
  AdapterStart s = f.start();
  s.legacy = legacy;
  AdapterState st = adapter_state_new(std::move(s));
  adapter_begin(st);
  EXPECT_FALSE(st.encoder);
  adapter_handle(st, LiveEvent{chunk(tone(512), 1000.0, 1000.0)});
  // The worker is still loading, so the chunk is counted as unready rather than fed.
  EXPECT_EQ(st.unready_frames, 1u);  // loading

  json::Value ready = {{"ready", true}, {"load_ms", 1234.6}};
  adapter_handle(st, LiveEvent{LiveEvent::Worker{1, WorkerOutput{WorkerOutput::Ready{ready}}}});
  EXPECT_EQ(st.asr_phase, AsrState::Ready);
  // A load_ms of 1234.6 is rounded to 1235 in the detail.
  EXPECT_EQ(st.asr_detail, "模型加载 1235ms");
  f.drain();

  AudioChunk c = chunk(tone(512), 2000.0, 2000.0);
  // A gap closes the segment and resets the worker before the samples are written, as the log
  // below shows.
  c.gap = true;
  adapter_handle(st, LiveEvent{c});
  EXPECT_EQ(st.fed_frames, 1u);
  EXPECT_EQ(st.fed_samples_total, 512u);

  adapter_handle(st, LiveEvent{LiveEvent::Worker{0, WorkerOutput{WorkerOutput::Exited{}}}});  // old generation
  RawResult r;
  r.text = "你好";
  adapter_handle(st, LiveEvent{LiveEvent::Worker{1, WorkerOutput{WorkerOutput::Result{r}}}});
  auto ts = of_kind<Transcript>(f.drain());
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0].text, "你好");
  EXPECT_EQ(st.results, 1u);

  legacy->current->fail_writes = true;
  adapter_handle(st, LiveEvent{chunk(tone(512), 3000.0, 3000.0)});
  // The failed write still logs its timeline entry and P512, and then the worker is reported dead.
  // fed_frames stays at 1, so the failed chunk is not counted.
  EXPECT_EQ(legacy->log, (std::vector<std::string>{"spawn", "close", "R", "timeline:512@2000", "P512",
                                                   "timeline:1024@3000", "P512", "died:写 worker 管道失败"}));
  EXPECT_EQ(st.fed_frames, 1u);
}

TEST(AdapterLegacyText, WithoutTheWorkerSideTheRecognizerFails) {
  AdapterFixture f;
  f.env->set("DESKTOP_LEGACY_TEXT", "true");
  AdapterState st = f.state();
  adapter_begin(st);
  auto events = of_kind<LiveMessage::Event>(f.drain());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].value["state"], "failed");
  // With no legacy handler set, the worker cannot be spawned and the recognizer fails at begin.
  EXPECT_EQ(events[1].value["code"], "spawn_failed");
  adapter_handle(st, LiveEvent{chunk(tone(512), 1.0, 1.0)});
  EXPECT_EQ(st.unready_frames, 1u);
  EXPECT_TRUE(of_kind<LiveMessage::Opus>(f.drain()).empty());
}

}  // namespace
}  // namespace orv::live
