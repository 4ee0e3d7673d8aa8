#pragma once
// What the speech recognition of the live session is doing, for the UI (`asr_state`). Adapter
// thread only; the gateway never receives it.

#include <string>
#include <string_view>

#include "json/json.hpp"
#include "live/asr_phase.hpp"

namespace orv::live {

struct AdapterState;

inline constexpr std::string_view kRecognizerVersion = "1.13.8";
inline constexpr std::string_view kLocalModelName =
    "sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20";

// The user's hint for a phase and, when failed, its code (compared exactly).
std::string asr_hint(AsrState phase, std::string_view code);

json::Value asr_state_object(const AdapterState& st, double ts_ms);

// Builds the object, stores a copy in the snapshot, sends it as Event.
void publish_asr_state(AdapterState& st);

}  // namespace orv::live
