/*
 * Turns the adapter's recognizer state into the asr_state object. asr_hint picks the user's text
 * from the phase and, for Failed, the code. asr_state_object gathers the fields, and
 * publish_asr_state stamps the time, stores the object in the snapshot and sends it as an event.
 */
#include "live/asr_publish.hpp"

#include "live/adapter_state.hpp"
#include "live/json_number.hpp"

namespace orv::live {

// Only Failed reaches the code checks below. An unknown or empty code gets the generic
// initialization-failure hint.
std::string asr_hint(AsrState phase, std::string_view code) {
  switch (phase) {
    case AsrState::Loading: return "正在加载本机识别模型（首次约 1~3 秒）。";
    case AsrState::Ready: return std::string();
    case AsrState::Restarting:
      return "本机识别进程意外退出，正在自动重启；这期间的话音没有转写，请让面试官重复一下。";
    case AsrState::Failed: break;
  }
  if (code == "crash_loop") {
    return "本机识别进程 60 秒内反复崩溃，已停止自动重启。点「结束辅助」再「开始辅助」重试；仍失败请重新安装桌面端。";
  }
  if (code == "model_missing") {
    return "本机识别模型缺失：把 " + std::string(kLocalModelName) +
           " 目录（encoder/decoder/joiner + tokens.txt）放到桌面端可执行文件旁的 models\\ 下（或设环境变量 "
           "DESKTOP_ASR_MODEL_DIR 指向它），然后点「结束辅助」再「开始辅助」。";
  }
  if (code == "native_missing") {
    return "识别引擎原生库缺失（onnxruntime.dll / sherpa-onnx-c-api.dll 应与桌面端可执行文件在同一目录）。请重新安装桌面端。";
  }
  if (code == "opus_missing") {
    return "音频编码库（opus.dll）缺失，没法把声音发给网关。请重新安装桌面端（opus.dll 应与桌面端可执行文件在同一目录）。";
  }
  if (code == "cloud_key_missing") {
    return "云端识别没有密钥：启动桌面端前设环境变量 DESKTOP_ASR_CLOUD_KEY（或 ALIYUN_KEY）。";
  }
  if (code == "cloud_auth") {
    return "云端识别被拒绝（密钥无效或没开通该模型）。检查 DESKTOP_ASR_CLOUD_KEY 后点「结束辅助」再「开始辅助」。";
  }
  if (code == "cloud_failed") return "云端识别任务失败。点「结束辅助」再「开始辅助」重试。";
  return "本机识别初始化失败。点「结束辅助」再「开始辅助」重试。";
}

// The engine name follows engine.cloud, whatever mode is running, and model_dir is null until it
// is set.
json::Value asr_state_object(const AdapterState& st, double ts_ms) {
  return json::Value::object({
      {"code", st.asr_code},
      {"detail", st.asr_detail},
      {"engine", st.engine.cloud ? "fun-asr-realtime(cloud)" : "sherpa-onnx"},
      {"hint", asr_hint(st.asr_phase, st.asr_code)},
      {"location", "client"},
      {"model", st.engine.model},
      {"model_dir", st.model_dir ? json::Value(*st.model_dir) : json::Value(nullptr)},
      {"pid", st.worker_pid},
      {"state", asr_state_name(st.asr_phase)},
      {"ts_ms", number_or_null(ts_ms)},
      {"type", "asr_state"},
      {"version", kRecognizerVersion},
  });
}

void publish_asr_state(AdapterState& st) {
  json::Value o = asr_state_object(st, st.epoch_now());
  st.snapshot->set_asr_state(o);
  st.send(LiveMessage{LiveMessage::Event{std::move(o)}});
}

}  // namespace orv::live
