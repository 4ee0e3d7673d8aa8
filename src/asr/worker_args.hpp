#pragma once
// The worker's command line and environment settings. No argument is trimmed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/env.hpp"

namespace orv::asr {

inline constexpr float kDefaultRule2 = 1.2f;
inline constexpr std::int32_t kDefaultThreads = 2;
inline constexpr std::uint32_t kDefaultSentenceSilenceMs = 1200;

// Recognizer threads outside this range are brought to its nearest end: zero or fewer cannot
// work, and thousands would only exhaust the machine.
inline constexpr std::int32_t kMinThreads = 1;
inline constexpr std::int32_t kMaxThreads = 16;
std::int32_t clamp_threads(std::int32_t n);

struct LocalWorkerArgs {
  std::string model_dir;  // empty when absent
  float rule2 = kDefaultRule2;
  std::int32_t num_threads = kDefaultThreads;  // clamped
};

// `args` are the arguments after --asr-worker; extra ones are ignored.
LocalWorkerArgs parse_local_worker_args(std::span<const std::string> args);

// The cloud engine's maximum sentence silence from argument 2: seconds × 1000 in single precision,
// rounded half away from zero, saturated to u32, then kept within 200–6000; 1200 when absent or
// unparsable.
std::uint32_t parse_sentence_silence_ms(std::span<const std::string> args);

// ASR_WORKER_CRASH_AFTER exactly as set: an optional '+' and decimal digits.
std::optional<std::uint64_t> crash_after(const platform::Env& env);

// The value with Unicode white space removed at both ends; nothing when unset, not valid UTF-8 or
// blank.
std::optional<std::string> env_nonblank(const platform::Env& env, std::string_view name);

}  // namespace orv::asr
