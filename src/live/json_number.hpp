#pragma once
// A double for a JSON object, null when it is not finite.

#include <cmath>

#include "json/json.hpp"

namespace orv::live {

inline json::Value number_or_null(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

}  // namespace orv::live
