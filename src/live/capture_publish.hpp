#pragma once
// How the desktop's capture is doing, for the UI (`capture_state`) and the gateway
// (`capture_status`). Adapter thread only.

#include <string_view>

#include "json/json.hpp"

namespace orv::live {

struct AdapterState;

inline constexpr std::string_view kCaptureSource = "desktop_wasapi_loopback";

struct CaptureObjects {
  json::Value capture_state;
  json::Value capture_status;
};

// Both objects for the state as it is now; `ts_ms` is the time taken once for both.
CaptureObjects capture_objects(const AdapterState& st, std::string_view detail, double ts_ms);

// Builds both objects, stores them in the snapshot, then sends capture_state as Event and
// capture_status as Status.
void publish_capture_state(AdapterState& st, std::string_view detail);

}  // namespace orv::live
