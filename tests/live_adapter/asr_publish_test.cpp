/*
 * Checks the hint chosen for each recognizer state, and the fields and snapshot of a published
 * asr_state event.
 */
#include <gtest/gtest.h>

#include "adapter_fixture.hpp"
#include "live/asr_publish.hpp"

namespace orv::live {
namespace {

using testing::AdapterFixture;

TEST(AsrHint, ByStateAndExactCode) {
  EXPECT_EQ(asr_hint(AsrState::Ready, "x"), "");
  EXPECT_EQ(asr_hint(AsrState::Loading, ""), "正在加载本机识别模型（首次约 1~3 秒）。");
  EXPECT_EQ(asr_hint(AsrState::Failed, "opus_missing"),
            "音频编码库（opus.dll）缺失，没法把声音发给网关。请重新安装桌面端（opus.dll 应与桌面端可执行文件在同一目录）。");
  const std::string generic = "本机识别初始化失败。点「结束辅助」再「开始辅助」重试。";
  EXPECT_EQ(asr_hint(AsrState::Failed, "init_failed"), generic);
  // Codes must match exactly, so a different letter case or an empty code gets the generic failure
  // hint.
  EXPECT_EQ(asr_hint(AsrState::Failed, "OPUS_MISSING"), generic);
  EXPECT_EQ(asr_hint(AsrState::Failed, ""), generic);
  EXPECT_NE(asr_hint(AsrState::Failed, "model_missing").find(std::string(kLocalModelName)), std::string::npos);
}

TEST(AsrPublish, ObjectKeysAndSnapshot) {
  AdapterFixture f;
  AdapterState st = f.state();
  st.asr_phase = AsrState::Ready;
  publish_asr_state(st);
  st.asr_phase = AsrState::Failed;
  st.asr_code = "opus_missing";
  st.asr_detail = "no lib";
  publish_asr_state(st);
  auto events = testing::of_kind<LiveMessage::Event>(f.drain());
  ASSERT_EQ(events.size(), 2u);
  // ts_ms comes from the fixture's epoch clock, and the expected text lists the keys in
  // alphabetical order.
  EXPECT_EQ(json::write(events[0].value),
            R"({"code":"","detail":"","engine":"sherpa-onnx","hint":"","location":"client",)"
            R"("model":"sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20","model_dir":null,"pid":0,)"
            R"("state":"ready","ts_ms":1700000000000.0,"type":"asr_state","version":"1.13.8"})");
  EXPECT_EQ(events[1].value["state"], "failed");
  // The snapshot keeps only the latest asr_state.
  EXPECT_EQ(f.snapshot->copy().asr_state, events[1].value);
}

}  // namespace
}  // namespace orv::live
