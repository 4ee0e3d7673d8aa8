#include "ws/gw_status.hpp"

#include <cmath>
#include <cstdio>

#include "audio/timeline.hpp"
#include "json/json.hpp"

namespace orv::ws {

GwStatus gw_status_record(std::string_view state, std::string_view url, std::string_view evidence,
                          double ts_ms) {
  GwStatus s;
  s.state = state;
  s.url = url;
  s.evidence = evidence;
  s.ts_ms = ts_ms;
  return s;
}

GwStatus gw_status_record(std::string_view state, std::string_view url, std::string_view evidence) {
  return gw_status_record(state, url, evidence, audio::now_epoch_ms());
}

namespace {

// The final key, unconditional: a status without a hint still carries "hint":"".
void gw_status_hint(json::Record& out, const std::string& hint) { out["hint"] = hint; }

}  // namespace

std::string gw_status_json(const GwStatus& s) {
  json::Record out = json::Record::object();
  out["state"] = s.state;
  out["detail"] = s.detail;
  out["url"] = s.url;
  out["evidence"] = s.evidence;
  out["ts_ms"] = s.ts_ms;
  out["epoch"] = s.epoch;
  out["attempt"] = s.attempt;
  out["next_retry_ms"] = s.next_retry_ms;
  out["down_ms"] = s.down_ms;
  gw_status_hint(out, s.hint);
  return json::write(out);
}

void gw_status_emit(platform::AppHandle* app, const GwStatus& status) {
  if (app != nullptr) app->emit(kStatusEvent, gw_status_json(status));
}

// Non-finite input is spelled out instead of going through printf. Finite input is rounded first,
// so 1499.6 gives "1500" and 2.5 gives "2".
std::string whole_ms_text(double ms) {
  if (!std::isfinite(ms)) return ms > 0 ? "inf" : (ms < 0 ? "-inf" : "NaN");
  // The default rounding mode rounds an exact half to the even neighbour.
  const double r = std::nearbyint(ms);
  char buf[64];
  // A rounded negative zero, for example from -0.3, is printed as "0" rather than "-0".
  std::snprintf(buf, sizeof buf, "%.0f", r == 0 ? 0.0 : r);
  return buf;
}

}  // namespace orv::ws
