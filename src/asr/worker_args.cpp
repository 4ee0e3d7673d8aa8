/*
 * Reads the worker's positional arguments and one environment setting. A value that is absent or
 * does not parse falls back to its default, and the thread count and sentence silence are then
 * kept within fixed ranges. Numbers go through the strict parsers, so text such as " 2" or "2x"
 * counts as unparsable.
 */
#include "asr/worker_args.hpp"

#include <algorithm>
#include <cmath>

#include "asr/strict_numbers.hpp"
#include "json/utf8.hpp"

namespace orv::asr {

std::int32_t clamp_threads(std::int32_t n) { return std::clamp(n, kMinThreads, kMaxThreads); }

LocalWorkerArgs parse_local_worker_args(std::span<const std::string> args) {
  LocalWorkerArgs a;
  if (args.size() > 0) a.model_dir = args[0];
  // An unparsable rule2 falls back to 1.2; a parsable one, including inf or nan, is kept as it is.
  if (args.size() > 1) a.rule2 = parse_f32(args[1]).value_or(kDefaultRule2);
  if (args.size() > 2) a.num_threads = parse_i32(args[2]).value_or(kDefaultThreads);
  // Runs even without the argument; "0" becomes 1 and "64" becomes 16.
  a.num_threads = clamp_threads(a.num_threads);
  return a;
}

std::uint32_t parse_sentence_silence_ms(std::span<const std::string> args) {
  if (args.size() < 2) return kDefaultSentenceSilenceMs;
  std::optional<float> x = parse_f32(args[1]);
  if (!x) return kDefaultSentenceSilenceMs;
  // "1.5" gives 1500, while "0.0004" rounds to 0 and is then lifted to 200 by the clamp.
  const float ms = std::round(*x * 1000.0f);  // half away from zero
  std::uint32_t v = 0;
  // NaN compares false with everything, so it is caught here first and, like zero and negatives,
  // becomes 0 before the clamp lifts it to 200.
  if (std::isnan(ms) || ms <= 0.0f) {
    v = 0;
  } else if (ms >= 4294967296.0f) {
    v = UINT32_MAX;
  } else {
    v = static_cast<std::uint32_t>(ms);
  }
  return std::clamp<std::uint32_t>(v, 200, 6000);
}

std::optional<std::uint64_t> crash_after(const platform::Env& env) {
  std::optional<std::string> v = env.get("ASR_WORKER_CRASH_AFTER");
  if (!v) return std::nullopt;
  return parse_u64(*v);
}

std::optional<std::string> env_nonblank(const platform::Env& env, std::string_view name) {
  std::optional<std::string> v = env.get(name);
  if (!v || !json::is_valid_utf8(*v)) return std::nullopt;
  std::string_view t = platform::trim_view(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace orv::asr
