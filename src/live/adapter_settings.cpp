/*
 * Reads the adapter's environment settings into AdapterSettings. DESKTOP_ASR_RULE2 and
 * DESKTOP_ASR_THREADS are parsed as decimal floats, the thread count then truncated into int32,
 * and DESKTOP_LEGACY_TEXT switches the mode. Unset or unparsable values keep the defaults.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "json/utf8.hpp"
#include "live/adapter.hpp"
#include "live/adapter_state.hpp"

namespace orv::live {
namespace {

// A trimmed decimal f32 ("1.2", "+3.9", "-1", "1e3", "inf"); nothing for any other text.
std::optional<float> env_f32(const platform::Env& env, std::string_view name) {
  auto raw = env.get(name);
  // Invalid UTF-8 is treated as if the variable were unset.
  if (!raw || !json::is_valid_utf8(*raw)) return std::nullopt;
  std::string_view t = platform::trim_view(*raw);
  // from_chars rejects a leading '+', so one is stripped here; "++" and "+-" are refused so only
  // one sign is taken.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) return std::nullopt;
  }
  if (t.empty()) return std::nullopt;
  float v = 0.0f;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Any trailing character makes the whole value invalid; for example, "2x" keeps the default.
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// Truncation toward zero, saturating; NaN gives 0.
std::int32_t saturating_i32(float v) {
  // Bounds are checked before the cast because converting an out-of-range float is undefined. For
  // example, 3.9 gives 3, -1.5 gives -1, and 1e10 gives the int32 maximum.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

bool audio_uplink_enabled(const platform::Env& env) {
  auto v = env.get("DESKTOP_LEGACY_TEXT");
  // Any other value, "TRUE" or " 1" included, or no value at all, leaves the uplink on.
  return !(v && (*v == "1" || *v == "true"));
}

bool audio_uplink_enabled() { return audio_uplink_enabled(platform::process_env()); }

AdapterSettings read_adapter_settings(const platform::Env& env) {
  AdapterSettings s;
  if (auto r = env_f32(env, "DESKTOP_ASR_RULE2")) s.rule2 = *r;
  if (auto t = env_f32(env, "DESKTOP_ASR_THREADS")) s.num_threads = saturating_i32(*t);
  s.audio_uplink = audio_uplink_enabled(env);
  return s;
}

}  // namespace orv::live
