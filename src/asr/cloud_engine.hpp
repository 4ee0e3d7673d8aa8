#pragma once
// The worker's cloud engine start: key, model, endpoint and sentence silence from the environment
// and the arguments, then the cloud recognizer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/env.hpp"

namespace orv::asr {

inline constexpr std::string_view kDefaultCloudUrl = "wss://dashscope.aliyuncs.com/api-ws/v1/inference";
inline constexpr std::string_view kCloudKeyMissingText =
    "没有云端识别密钥：设环境变量 DESKTOP_ASR_CLOUD_KEY（或 ALIYUN_KEY / DASHSCOPE_API_KEY）";

struct CloudSettings {
  std::string key;  // a secret: never written to any output
  std::string model;
  std::string url;
  std::uint32_t max_sentence_silence_ms = 0;
};

// The first non-blank of DESKTOP_ASR_CLOUD_KEY, ALIYUN_KEY, DASHSCOPE_API_KEY.
std::optional<std::string> cloud_key(const platform::Env& env);

// Everything but the key: DESKTOP_ASR_CLOUD_MODEL or the default model, DESKTOP_ASR_CLOUD_URL or
// the default endpoint, and the silence from argument 2.
CloudSettings cloud_settings(std::string key, std::span<const std::string> args, const platform::Env& env);

// Runs the cloud engine to its end and returns the worker's exit code.
int run_cloud_engine(std::span<const std::string> args, const platform::Env& env);

}  // namespace orv::asr
