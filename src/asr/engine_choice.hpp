#pragma once
// Which recognizer runs (local sherpa-onnx or the cloud service), the model it uses, and whether a
// directory holds the local model. Each call reads the environment again.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.hpp"

namespace orv::asr {

inline constexpr std::string_view kLocalModelName =
    "sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20";
inline constexpr std::string_view kDefaultCloudModelName = "fun-asr-realtime-2026-02-28";

// The local model's files, in the order they are reported.
inline constexpr std::array<std::string_view, 4> kLocalModelFiles = {
    "encoder-epoch-99-avg-1.int8.onnx",
    "decoder-epoch-99-avg-1.onnx",
    "joiner-epoch-99-avg-1.int8.onnx",
    "tokens.txt",
};

// DESKTOP_ASR_ENGINE, trimmed, equals "cloud" ignoring ASCII case.
bool asr_engine_is_cloud(const platform::Env& env);
bool asr_engine_is_cloud();

// The chosen engine's model: for the cloud engine DESKTOP_ASR_CLOUD_MODEL exactly as set when it is
// not blank, else the default cloud model; the local model otherwise.
std::string asr_model_name(const platform::Env& env);
std::string asr_model_name();

// The bare names of the local model's files that are not regular files in `dir` (links followed),
// in the order of kLocalModelFiles; empty when the model is complete.
std::vector<std::string> model_dir_missing_files(const std::filesystem::path& dir);

}  // namespace orv::asr
