/*
 * Builds the base JSON object of an evidence record, holding the kind under "t" and the time under
 * "ts_ms".
 */
#include "evidence/evidence_record.hpp"

#include <string>

#include "audio/timeline.hpp"

namespace orv::evidence {

json::Value record(std::string_view kind, double ts_ms) {
  json::Value r = json::Value::object();
  r["t"] = std::string(kind);
  r["ts_ms"] = ts_ms;
  return r;
}

// The clock is read once, when the record is built, not when the writer thread writes it.
json::Value record(std::string_view kind) { return record(kind, audio::now_epoch_ms()); }

}  // namespace orv::evidence
