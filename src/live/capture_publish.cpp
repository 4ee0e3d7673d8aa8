/*
 * Builds the capture_state event and the capture_status status from the adapter state, stores both
 * in the snapshot, then sends them. state_and_hint sets the precedence: a capture error wins over
 * pause, pause over the quiet signal, and otherwise the state is capturing with no hint.
 */
#include "live/capture_publish.hpp"

#include <string>

#include "live/adapter_state.hpp"
#include "live/json_number.hpp"

namespace orv::live {
namespace {

// This is only text for the quiet hint; it is a separate value from kQuietAfterMs.
constexpr std::string_view kQuietSeconds = "3";

struct StateAndHint {
  const char* state;
  std::string hint;
};

StateAndHint state_and_hint(const AdapterState& st) {
  if (st.capture_error) {
    return {"failed", "桌面端的系统输出音频采集已停止（" + *st.capture_error +
                          "）。本轮不会再有新的转写。请检查 Windows 是否还有可用的默认输出设备（声音设置 → "
                          "输出），然后点「结束辅助」再「开始辅助」重新打开采集。"};
  }
  if (st.paused) {
    return {"paused",
            "已暂停：桌面端采到的系统输出音频不再送入本机识别（期间按静音处理，不会产生新的转写和答案）。"
            "已经在生成的答案会照常显示完。点「恢复」继续。"};
  }
  if (st.signal == "quiet") {
    return {"capturing", "桌面端已连续 " + std::string(kQuietSeconds) +
                             " 秒以上没采到系统输出声音。若对方正在说话，请检查 Windows 是否静音、音量是否为 "
                             "0、会议软件是否输出到当前默认输出设备。"};
  }
  return {"capturing", std::string()};
}

}  // namespace

CaptureObjects capture_objects(const AdapterState& st, std::string_view detail, double ts_ms) {
  StateAndHint sh = state_and_hint(st);
  // Once capture_error is set, it replaces the caller's detail as the reason in both objects, so
  // later details such as a resume are not shown.
  std::string reason = st.capture_error ? *st.capture_error : std::string(detail);
  json::Value ts = number_or_null(ts_ms);

  CaptureObjects out;
  out.capture_state = json::Value::object({
      {"device", st.device},
      {"hint", sh.hint},
      {"reason", reason},
      {"signal", st.signal},
      {"source", kCaptureSource},
      {"state", sh.state},
      {"ts_ms", ts},
      {"type", "capture_state"},
  });
  // The status carries the recognizer phase name but no hint and no source.
  out.capture_status = json::Value::object({
      {"asr", asr_state_name(st.asr_phase)},
      {"device", st.device},
      {"reason", reason},
      {"signal", st.signal},
      {"state", sh.state},
      {"ts_ms", ts},
      {"type", "capture_status"},
  });
  return out;
}

void publish_capture_state(AdapterState& st, std::string_view detail) {
  CaptureObjects o = capture_objects(st, detail, st.epoch_now());
  // The snapshot is updated before either send, and the event goes out before the status.
  st.snapshot->set_capture(o.capture_state, o.capture_status);
  st.send(LiveMessage{LiveMessage::Event{std::move(o.capture_state)}});
  st.send(LiveMessage{LiveMessage::Status{std::move(o.capture_status)}});
}

}  // namespace orv::live
