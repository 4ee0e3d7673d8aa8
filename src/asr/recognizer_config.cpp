/*
 * Builds the file paths and the sherpa-onnx configuration for the local transducer model. The
 * configuration is fixed to CPU greedy search with endpoint detection; only the second endpoint
 * rule's trailing silence and the thread count vary between callers.
 */
#include "asr/recognizer_config.hpp"

#include <filesystem>

#include "asr/engine_choice.hpp"

namespace orv::asr {

namespace {

// Paths stay the bytes they are: on Linux a file name need not be valid text.
std::string join(const std::string& dir, std::string_view name) {
  return (std::filesystem::path(dir) / name).string();
}

}  // namespace

RecognizerPaths recognizer_paths(const std::string& model_dir) {
  return RecognizerPaths{
      join(model_dir, kLocalModelFiles[0]),
      join(model_dir, kLocalModelFiles[1]),
      join(model_dir, kLocalModelFiles[2]),
      join(model_dir, kLocalModelFiles[3]),
  };
}

SherpaOnnxOnlineRecognizerConfig recognizer_config(const RecognizerPaths& paths, float rule2_s,
                                                   std::int32_t num_threads) {
  SherpaOnnxOnlineRecognizerConfig c{};  // every pointer null, every number zero
  c.feat_config.sample_rate = kRecognizerSampleRate;
  c.feat_config.feature_dim = 80;
  c.model_config.transducer.encoder = paths.encoder.c_str();
  c.model_config.transducer.decoder = paths.decoder.c_str();
  c.model_config.transducer.joiner = paths.joiner.c_str();
  c.model_config.tokens = paths.tokens.c_str();
  c.model_config.num_threads = num_threads;
  // These are string literals with static storage, unlike the model paths, which borrow from the
  // caller's RecognizerPaths.
  c.model_config.provider = "cpu";
  c.model_config.debug = 0;
  c.model_config.tokens_buf_size = 0;
  c.decoding_method = "greedy_search";
  c.max_active_paths = 4;
  c.enable_endpoint = 1;
  // The endpoint thresholds are in seconds: rule 1 needs 2.4 s of trailing silence, rule 2 takes
  // rule2_s, and rule 3 uses an utterance length of 300 s.
  c.rule1_min_trailing_silence = 2.4f;
  c.rule2_min_trailing_silence = rule2_s;
  c.rule3_min_utterance_length = 300.0f;
  c.hotwords_score = 0.0f;
  c.ctc_fst_decoder_config.max_active = 4;
  c.blank_penalty = 0.0f;
  c.hotwords_buf_size = 0;
  return c;
}

}  // namespace orv::asr
