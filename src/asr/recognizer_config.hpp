#pragma once
// The one fixed configuration of the local streaming recognizer.

#include <cstdint>
#include <string>

#include "asr/sherpa_c_api.hpp"

namespace orv::asr {

inline constexpr std::int32_t kRecognizerSampleRate = 16000;

// The model's file paths; the configuration points into these strings, so they must outlive it.
struct RecognizerPaths {
  std::string encoder;
  std::string decoder;
  std::string joiner;
  std::string tokens;
};

// The model directory joined with each of the local model's file names; an empty directory gives
// the bare names, which the library resolves against the current directory.
RecognizerPaths recognizer_paths(const std::string& model_dir);

SherpaOnnxOnlineRecognizerConfig recognizer_config(const RecognizerPaths& paths, float rule2_s,
                                                   std::int32_t num_threads);

}  // namespace orv::asr
