/*
 * Declares C structs and function-pointer types that mirror the sherpa-onnx online recognizer C
 * API, so a recognizer can be set up and driven through pointers bound at run time instead of by
 * linking. The config structs nest: feature and model settings sit inside the recognizer config,
 * which create_recognizer takes by pointer. Streams come from a recognizer, take samples, are
 * decoded while ready, are asked for an endpoint and a JSON result, and are then reset or
 * destroyed. Field order and types must match the library's layout exactly, because the library
 * reads each field by its offset.
 */
#pragma once
// The part of the sherpa-onnx 1.13.8 C API that the local recognizer uses. The library ships no
// header; these declarations follow its ABI field by field and are bound at run time with dlsym.

#include <cstdint>

namespace orv::asr {

struct SherpaOnnxFeatureConfig {
  std::int32_t sample_rate;
  std::int32_t feature_dim;
};

struct SherpaOnnxOnlineTransducerModelConfig {
  const char* encoder;
  const char* decoder;
  const char* joiner;
};

struct SherpaOnnxOnlineParaformerModelConfig {
  const char* encoder;
  const char* decoder;
};

struct SherpaOnnxOnlineZipformer2CtcModelConfig {
  const char* model;
};

struct SherpaOnnxOnlineNemoCtcModelConfig {
  const char* model;
};

struct SherpaOnnxOnlineToneCtcModelConfig {
  const char* model;
};

// The member order, including nemo_ctc and t_one_ctc after tokens_buf_size, is part of the layout
// contract; inserting or reordering a member shifts every later offset the library reads.
struct SherpaOnnxOnlineModelConfig {
  SherpaOnnxOnlineTransducerModelConfig transducer;
  SherpaOnnxOnlineParaformerModelConfig paraformer;
  SherpaOnnxOnlineZipformer2CtcModelConfig zipformer2_ctc;
  const char* tokens;
  std::int32_t num_threads;
  const char* provider;
  std::int32_t debug;
  const char* model_type;
  const char* modeling_unit;
  const char* bpe_vocab;
  const char* tokens_buf;
  std::int32_t tokens_buf_size;
  SherpaOnnxOnlineNemoCtcModelConfig nemo_ctc;
  SherpaOnnxOnlineToneCtcModelConfig t_one_ctc;
};

struct SherpaOnnxOnlineCtcFstDecoderConfig {
  const char* graph;
  std::int32_t max_active;
};

struct SherpaOnnxHomophoneReplacerConfig {
  const char* dict_dir;
  const char* lexicon;
  const char* rule_fsts;
};

struct SherpaOnnxOnlineRecognizerConfig {
  SherpaOnnxFeatureConfig feat_config;
  SherpaOnnxOnlineModelConfig model_config;
  const char* decoding_method;
  std::int32_t max_active_paths;
  std::int32_t enable_endpoint;
  float rule1_min_trailing_silence;
  float rule2_min_trailing_silence;
  float rule3_min_utterance_length;
  const char* hotwords_file;
  float hotwords_score;
  SherpaOnnxOnlineCtcFstDecoderConfig ctc_fst_decoder_config;
  const char* rule_fsts;
  const char* rule_fars;
  float blank_penalty;
  const char* hotwords_buf;
  std::int32_t hotwords_buf_size;
  SherpaOnnxHomophoneReplacerConfig hr;
};

#if defined(__x86_64__)
// Checks the whole nested layout on x86-64 at compile time: adding, dropping or retyping any field
// changes the size and fails the build, instead of the library reading a shifted config.
static_assert(sizeof(SherpaOnnxOnlineRecognizerConfig) == 272,
              "the recognizer config must match sherpa-onnx 1.13.8 on x86-64");
#endif

// Opaque handles owned by the library.
struct SherpaOnnxOnlineRecognizer;
struct SherpaOnnxOnlineStream;

// The functions, bound by name from libsherpa-onnx-c-api.so.
struct SherpaApi {
  // A recognizer from create_recognizer is released with destroy_recognizer; a stream from
  // create_stream is released with destroy_stream.
  const SherpaOnnxOnlineRecognizer* (*create_recognizer)(const SherpaOnnxOnlineRecognizerConfig*);
  void (*destroy_recognizer)(const SherpaOnnxOnlineRecognizer*);
  const SherpaOnnxOnlineStream* (*create_stream)(const SherpaOnnxOnlineRecognizer*);
  void (*destroy_stream)(const SherpaOnnxOnlineStream*);
  void (*accept_waveform)(const SherpaOnnxOnlineStream*, std::int32_t sample_rate, const float* samples,
                          std::int32_t n);
  std::int32_t (*is_ready)(const SherpaOnnxOnlineRecognizer*, const SherpaOnnxOnlineStream*);
  void (*decode_multiple)(const SherpaOnnxOnlineRecognizer*, const SherpaOnnxOnlineStream** streams,
                          std::int32_t n);
  std::int32_t (*is_endpoint)(const SherpaOnnxOnlineRecognizer*, const SherpaOnnxOnlineStream*);
  // The returned text belongs to the library and goes back through destroy_result_json once read.
  const char* (*result_json)(const SherpaOnnxOnlineRecognizer*, const SherpaOnnxOnlineStream*);
  void (*destroy_result_json)(const char*);
  void (*reset)(const SherpaOnnxOnlineRecognizer*, const SherpaOnnxOnlineStream*);
};

}  // namespace orv::asr
