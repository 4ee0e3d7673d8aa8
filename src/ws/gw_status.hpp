#pragma once
// "gw://status": the one event through which the page learns the state of the gateway link.
// A record: its keys keep the declared order, and `hint` is always there.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app_handle.hpp"

namespace orv::ws {

inline constexpr std::string_view kStatusEvent = "gw://status";

struct GwStatus {
  std::string state;  // "connecting", "open", "reconnecting", "closed", "error"
  std::string detail;
  std::string url;
  std::string evidence;
  double ts_ms = 0;
  std::uint32_t epoch = 0;
  std::uint32_t attempt = 0;
  double next_retry_ms = 0;
  double down_ms = 0;
  std::string hint;

  bool operator==(const GwStatus&) const = default;
};

// A status with the defaults: empty detail and hint, zero numbers, ts_ms = `ts_ms`.
GwStatus gw_status_record(std::string_view state, std::string_view url, std::string_view evidence,
                          double ts_ms);
// The same stamped now (now_epoch_ms).
GwStatus gw_status_record(std::string_view state, std::string_view url, std::string_view evidence);

// The compact JSON payload, keys in declared order.
std::string gw_status_json(const GwStatus& status);

// Emits the status to every page; without a handle it is lost, like any failed emission.
void gw_status_emit(platform::AppHandle* app, const GwStatus& status);

// A millisecond count written without decimals, rounded half to even ("1500", "2").
std::string whole_ms_text(double ms);

}  // namespace orv::ws
