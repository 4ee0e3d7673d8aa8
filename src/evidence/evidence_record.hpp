#pragma once
// The start of every evidence record: its kind and when it happened.

#include <string_view>

#include "json/json.hpp"

namespace orv::evidence {

// {"t": kind, "ts_ms": ts_ms}; add the kind's own keys to it.
json::Value record(std::string_view kind, double ts_ms);
// The same, stamped now (now_epoch_ms).
json::Value record(std::string_view kind);

}  // namespace orv::evidence
