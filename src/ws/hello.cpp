/*
 * Builds the first JSON frame of a connection. The session mode and the audio_uplink choice pick
 * between the legacy text form and the Opus form, and the session ids are added last, over any
 * earlier keys.
 */
#include "ws/hello.hpp"

namespace orv::ws {

namespace {

// What the legacy text form says about the local recognizer.
json::Value legacy_asr() {
  json::Value asr = json::Value::object();
  asr["engine"] = "sherpa-onnx";
  asr["location"] = "client";
  asr["model"] = "sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20";
  asr["process"] = "desktop --asr-worker";
  asr["version"] = "1.13.8";
  return asr;
}

}  // namespace

void hello_ids(json::Value& hello, const HelloIds& ids) {
  if (ids.resume_opt_id) hello["resume_opt_id"] = *ids.resume_opt_id;
  if (ids.interview_id) hello["interview_id"] = *ids.interview_id;
}

json::Value build_hello(std::string_view mode, bool paused, const HelloIds& ids, bool audio_uplink,
                        double client_epoch_ms) {
  // There are three cases. "text" without audio uplink stays "text" and gets the asr block. "text"
  // with audio uplink is sent as "ws" with the Opus fields. Any other mode is sent unchanged with
  // the Opus fields.
  const bool text_mode = mode == "text";
  const bool legacy = text_mode && !audio_uplink;
  json::Value hello = json::Value::object();
  hello["type"] = "hello";
  hello["mode"] = legacy ? std::string("text") : (text_mode ? std::string("ws") : std::string(mode));
  hello["paused"] = paused;
  if (legacy) {
    hello["asr"] = legacy_asr();
  } else {
    hello["codec"] = "opus";
    hello["frame_ms"] = 20;
    hello["hotwords"] = json::Value::array();
    hello["sample_rate"] = 16000;
  }
  hello["client_epoch_ms"] = client_epoch_ms;
  hello_ids(hello, ids);
  return hello;
}

}  // namespace orv::ws
