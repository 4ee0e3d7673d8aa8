/*
 * Starts the worker's cloud engine. cloud_key looks through three environment variables in a fixed
 * order. cloud_settings fills the model and URL from the environment and the sentence silence from
 * the arguments. A missing key becomes an error line on the worker's output and its own exit code.
 */
#include "asr/cloud_engine.hpp"

#include "asr/engine_choice.hpp"
#include "asr/worker_args.hpp"
#include "asr/worker_lines.hpp"

namespace orv::asr {

std::optional<std::string> cloud_key(const platform::Env& env) {
  // The first usable name wins, so a blank first variable falls through to the next name.
  for (std::string_view name : {"DESKTOP_ASR_CLOUD_KEY", "ALIYUN_KEY", "DASHSCOPE_API_KEY"}) {
    if (std::optional<std::string> v = env_nonblank(env, name)) return v;
  }
  return std::nullopt;
}

CloudSettings cloud_settings(std::string key, std::span<const std::string> args, const platform::Env& env) {
  CloudSettings s;
  s.key = std::move(key);
  // An unset or blank variable leaves the built-in default in place; the URL is treated the same
  // way.
  s.model = env_nonblank(env, "DESKTOP_ASR_CLOUD_MODEL").value_or(std::string(kDefaultCloudModelName));
  s.url = env_nonblank(env, "DESKTOP_ASR_CLOUD_URL").value_or(std::string(kDefaultCloudUrl));
  s.max_sentence_silence_ms = parse_sentence_silence_ms(args);
  return s;
}

int run_cloud_engine(std::span<const std::string> args, const platform::Env& env) {
  std::optional<std::string> key = cloud_key(env);
  if (!key) {
    worker_emit_line(error_line("cloud_key_missing", kCloudKeyMissingText));
    return kExitCloudKeyMissing;
  }
  const CloudSettings settings = cloud_settings(std::move(*key), args, env);
  (void)settings;
  // The cloud recognizer is not part of this build yet: say so in the worker's own terms.
  worker_emit_line(error_line("init_failed", "云端识别引擎尚未构建"));
  return kExitInitFailed;
}

}  // namespace orv::asr
