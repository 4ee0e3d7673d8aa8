#pragma once
// The Hello: the first text frame of every connection. Two forms: the audio form (Opus at 16 kHz
// in 20 ms frames) and the legacy text form (transcripts from the local recognizer).

#include <string_view>

#include "json/json.hpp"
#include "ws/hello_ids.hpp"

namespace orv::ws {

// `audio_uplink` is the adapter's choice; it only matters for session mode "text".
json::Value build_hello(std::string_view mode, bool paused, const HelloIds& ids, bool audio_uplink,
                        double client_epoch_ms);

// Adds resume_opt_id (integer) and interview_id (string) when present, overwriting.
void hello_ids(json::Value& hello, const HelloIds& ids);

}  // namespace orv::ws
