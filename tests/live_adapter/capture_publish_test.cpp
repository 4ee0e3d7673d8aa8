/*
 * Checks the pair of objects built for a capture status change. capture_state carries a hint and a
 * source, while the shorter capture_status adds the recognizer phase. A failure outranks a pause,
 * and a pause outranks the quiet hint. Publishing stores both objects in the snapshot, then sends
 * them as an Event followed by a Status.
 */
#include <gtest/gtest.h>

#include "adapter_fixture.hpp"
#include "live/capture_publish.hpp"

namespace orv::live {
namespace {

using testing::AdapterFixture;
using testing::of_kind;

const std::string kPausedHint =
    "已暂停：桌面端采到的系统输出音频不再送入本机识别（期间按静音处理，不会产生新的转写和答案）。"
    "已经在生成的答案会照常显示完。点「恢复」继续。";

TEST(CapturePublish, SoundWithEmptyDetailHasEmptyHintAndReason) {
  AdapterFixture f;
  AdapterState st = f.state();
  st.signal = "sound";
  st.device = "Speakers";
  CaptureObjects o = capture_objects(st, "", 1000.5);
  EXPECT_EQ(json::write(o.capture_state),
            R"({"device":"Speakers","hint":"","reason":"","signal":"sound","source":"desktop_wasapi_loopback",)"
            R"("state":"capturing","ts_ms":1000.5,"type":"capture_state"})");
  // A state that was never begun reports asr as loading.
  EXPECT_EQ(json::write(o.capture_status),
            R"({"asr":"loading","device":"Speakers","reason":"","signal":"sound","state":"capturing",)"
            R"("ts_ms":1000.5,"type":"capture_status"})");
}

TEST(CapturePublish, FailedWinsOverPauseAndNamesTheReason) {
  AdapterFixture f;
  AdapterState st = f.state();
  st.capture_error = "打不开采集设备：x";
  st.paused = true;
  st.signal = "quiet";
  // The stored capture error replaces the passed reason, and the state is failed even though
  // paused is set.
  CaptureObjects o = capture_objects(st, "用户暂停", 1.0);
  EXPECT_EQ(o.capture_state["state"], "failed");
  EXPECT_EQ(o.capture_state["reason"], "打不开采集设备：x");
  EXPECT_NE(o.capture_state["hint"].get<std::string>().find("已停止（打不开采集设备：x）。"), std::string::npos);
  EXPECT_EQ(o.capture_status["state"], "failed");
  EXPECT_EQ(o.capture_status["reason"], "打不开采集设备：x");
}

TEST(CapturePublish, PausedHintHidesQuiet) {
  AdapterFixture f;
  AdapterState st = f.state();
  st.paused = true;
  st.signal = "quiet";
  CaptureObjects o = capture_objects(st, "用户暂停", 1.0);
  EXPECT_EQ(o.capture_state["state"], "paused");
  // Paused with a quiet signal shows the paused hint, not the quiet one.
  EXPECT_EQ(o.capture_state["hint"], kPausedHint);
  EXPECT_EQ(o.capture_state["reason"], "用户暂停");
}

TEST(CapturePublish, QuietHintNamesThreeSeconds) {
  AdapterFixture f;
  AdapterState st = f.state();
  st.signal = "quiet";
  CaptureObjects o = capture_objects(st, "", 1.0);
  EXPECT_EQ(o.capture_state["state"], "capturing");
  EXPECT_EQ(o.capture_state["hint"],
            "桌面端已连续 3 秒以上没采到系统输出声音。若对方正在说话，请检查 Windows 是否静音、音量是否为 "
            "0、会议软件是否输出到当前默认输出设备。");
}

TEST(CapturePublish, NonFiniteTimeIsNull) {
  AdapterFixture f;
  AdapterState st = f.state();
  // A non-finite time is written as null in both objects.
  CaptureObjects o = capture_objects(st, "", std::numeric_limits<double>::infinity());
  EXPECT_TRUE(o.capture_state["ts_ms"].is_null());
  EXPECT_TRUE(o.capture_status["ts_ms"].is_null());
}

TEST(CapturePublish, StoresBothSlotsThenSendsEventThenStatus) {
  AdapterFixture f;
  AdapterState st = f.state();
  publish_capture_state(st, "启动中");
  auto ms = f.drain();
  ASSERT_EQ(ms.size(), 2u);
  const auto* ev = std::get_if<LiveMessage::Event>(&ms[0].kind);
  const auto* status = std::get_if<LiveMessage::Status>(&ms[1].kind);
  ASSERT_TRUE(ev && status);
  // The event has 8 keys and the status has 7, and the five listed keys must agree between them.
  EXPECT_EQ(ev->value.size(), 8u);
  EXPECT_EQ(status->value.size(), 7u);
  for (const char* k : {"state", "signal", "device", "reason", "ts_ms"}) {
    EXPECT_EQ(ev->value[k], status->value[k]) << k;
  }
  EXPECT_EQ(ev->value["reason"], "启动中");
  LiveSnapshotSlots slots = f.snapshot->copy();
  EXPECT_EQ(slots.capture_state, ev->value);
  EXPECT_EQ(slots.capture_status, status->value);
  EXPECT_FALSE(slots.asr_state || slots.stats);
}

TEST(CapturePublish, SnapshotUpdatedEvenWhenReceiverIsGone) {
  AdapterFixture f;
  AdapterState st = f.state();
  // Replacing rx drops the receiver, so the send fails, yet the snapshot is still written.
  f.rx = LiveReceiver();
  st.signal = "sound";
  publish_capture_state(st, "");
  EXPECT_EQ(f.snapshot->copy().capture_state->at("signal"), "sound");
}

}  // namespace
}  // namespace orv::live
