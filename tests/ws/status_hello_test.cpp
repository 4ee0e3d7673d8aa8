// The status record and the Hello: key order, forms and number formats.

#include <gtest/gtest.h>

#include "json/json.hpp"
#include "ws/gw_status.hpp"
#include "ws/hello.hpp"

namespace orv::ws {
namespace {

// Counters start at 0, the double fields at 0.0, and hint is written as "" even when never set.
// ts_ms keeps its trailing ".0".
TEST(GwStatus, KeysInDeclaredOrderWithHintAlwaysThere) {
  GwStatus s = gw_status_record("connecting", "ws://127.0.0.1:8000/v1/session", "/r/out/desktop/session-1.jsonl",
                                1765870000123.0);
  EXPECT_EQ(gw_status_json(s),
            R"({"state":"connecting","detail":"","url":"ws://127.0.0.1:8000/v1/session",)"
            R"("evidence":"/r/out/desktop/session-1.jsonl","ts_ms":1765870000123.0,"epoch":0,"attempt":0,)"
            R"("next_retry_ms":0.0,"down_ms":0.0,"hint":""})");
}

// Double fields always carry a decimal (2000 is written as 2000.0), integer counters do not, and
// an infinite down_ms is written as null.
TEST(GwStatus, NumbersAndNonFiniteValues) {
  GwStatus s = gw_status_record("reconnecting", "u", "e", 10.5);
  s.epoch = 2;
  s.attempt = 3;
  s.next_retry_ms = 2000;
  s.down_ms = std::numeric_limits<double>::infinity();
  s.hint = "h";
  EXPECT_EQ(gw_status_json(s),
            R"({"state":"reconnecting","detail":"","url":"u","evidence":"e","ts_ms":10.5,"epoch":2,"attempt":3,)"
            R"("next_retry_ms":2000.0,"down_ms":null,"hint":"h"})");
}

// Ties go to the even neighbour: 2.5 becomes 2 but 3.5 becomes 4.
TEST(WholeMs, RoundsHalfToEven) {
  EXPECT_EQ(whole_ms_text(1523.4), "1523");
  EXPECT_EQ(whole_ms_text(1523.6), "1524");
  EXPECT_EQ(whole_ms_text(2.5), "2");
  EXPECT_EQ(whole_ms_text(3.5), "4");
  EXPECT_EQ(whole_ms_text(0.4), "0");
}

// Text mode with audio uplink is sent as mode "ws" with the opus codec keys. The keys are sorted
// here, unlike the status record, and the absent resume id is left out.
TEST(Hello, AudioFormForTextModeSaysWs) {
  HelloIds ids{std::nullopt, std::string("0123456789abcdef0123456789abcdef")};
  EXPECT_EQ(json::write(build_hello("text", false, ids, true, 1765870000123.25)),
            R"({"client_epoch_ms":1765870000123.25,"codec":"opus","frame_ms":20,"hotwords":[],)"
            R"("interview_id":"0123456789abcdef0123456789abcdef","mode":"ws","paused":false,)"
            R"("sample_rate":16000,"type":"hello"})");
}

// Text mode without uplink takes the legacy form: an asr block, no codec keys, and resume_opt_id
// kept even though it is negative.
TEST(Hello, LegacyTextForm) {
  HelloIds ids{-3, std::string("ab")};
  EXPECT_EQ(json::write(build_hello("text", true, ids, false, 5.0)),
            R"({"asr":{"engine":"sherpa-onnx","location":"client",)"
            R"("model":"sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20",)"
            R"("process":"desktop --asr-worker","version":"1.13.8"},"client_epoch_ms":5.0,)"
            R"("interview_id":"ab","mode":"text","paused":true,"resume_opt_id":-3,"type":"hello"})");
}

// Only the exact string "text" is rewritten, so case and leading spaces matter. Every other mode
// gets the codec keys whatever audio_uplink is, and empty ids leave out both id keys.
TEST(Hello, OtherModesPassUnchangedWithCodecKeys) {
  struct Case {
    const char* mode;
    bool audio_uplink;
    const char* want_mode;
  };
  for (const Case& c : {Case{"local", false, "local"}, Case{"ws", true, "ws"}, Case{"Text", false, "Text"},
                        Case{" text", true, " text"}}) {
    json::Value h = build_hello(c.mode, false, {}, c.audio_uplink, 1.0);
    EXPECT_EQ(h["mode"], c.want_mode) << c.mode;
    EXPECT_EQ(h["codec"], "opus") << c.mode;
    EXPECT_FALSE(h.contains("asr")) << c.mode;
    EXPECT_FALSE(h.contains("resume_opt_id"));
    EXPECT_FALSE(h.contains("interview_id"));
  }
}

// A NaN clock is written as null.
TEST(Hello, NonFiniteClockIsNull) {
  json::Value h = build_hello("ws", false, {}, true, std::nan(""));
  EXPECT_NE(json::write(h).find(R"("client_epoch_ms":null)"), std::string::npos);
}

}  // namespace
}  // namespace orv::ws
