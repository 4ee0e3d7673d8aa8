#pragma once
// The local streaming recognizer: sherpa-onnx fed with 16 kHz mono floats, decoded step by step,
// with the segment bookkeeping of the worker's result lines. One thread owns a recognizer.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asr/sherpa_c_api.hpp"
#include "base/result.hpp"
#include "live/raw_result.hpp"

namespace orv::asr {

inline constexpr std::string_view kRecognizerCreateFailed =
    "OnlineRecognizer 创建失败（模型文件损坏或与引擎版本不兼容）";

class LocalRecognizer {
 public:
  LocalRecognizer(LocalRecognizer&& other) noexcept;
  LocalRecognizer& operator=(LocalRecognizer&& other) noexcept;
  LocalRecognizer(const LocalRecognizer&) = delete;
  LocalRecognizer& operator=(const LocalRecognizer&) = delete;
  // The stream goes before the recognizer it belongs to.
  ~LocalRecognizer();

  // Samples accepted since creation.
  std::uint64_t fed_samples() const noexcept { return fed_samples_; }
  // fed_samples when the current segment began.
  std::uint64_t seg_fed_samples() const noexcept { return seg_fed_samples_; }

 private:
  friend Result<LocalRecognizer, std::string> recognizer_create(const SherpaApi& api, const std::string& model_dir,
                                                                float rule2_s, std::int32_t num_threads);
  friend void recognizer_feed(LocalRecognizer& r, std::span<const float> samples);
  friend live::RawResult recognizer_decode(LocalRecognizer& r);
  friend void recognizer_reset(LocalRecognizer& r);

  LocalRecognizer(const SherpaApi* api, const SherpaOnnxOnlineRecognizer* recognizer,
                  const SherpaOnnxOnlineStream* stream)
      : api_(api), recognizer_(recognizer), stream_(stream) {}
  void destroy() noexcept;

  const SherpaApi* api_ = nullptr;
  const SherpaOnnxOnlineRecognizer* recognizer_ = nullptr;
  const SherpaOnnxOnlineStream* stream_ = nullptr;
  std::uint64_t fed_samples_ = 0;
  std::uint64_t seg_fed_samples_ = 0;
};

// Creates the recognizer and its stream; the failure text is kRecognizerCreateFailed.
Result<LocalRecognizer, std::string> recognizer_create(const SherpaApi& api, const std::string& model_dir,
                                                       float rule2_s, std::int32_t num_threads);

// Hands the samples (16 kHz) to the stream, an empty batch included.
void recognizer_feed(LocalRecognizer& r, std::span<const float> samples);

// Decodes every ready frame and reads the hypothesis of the current segment; on an endpoint the
// result still carries the old segment start, and the stream starts a new segment afterwards.
live::RawResult recognizer_decode(LocalRecognizer& r);

// Starts a new segment now.
void recognizer_reset(LocalRecognizer& r);

// What the library's result reply holds for us. A reply that is not the expected record gives an
// empty text and empty lists.
struct RecognizerResult {
  std::string text;  // trimmed
  std::vector<std::string> tokens;
  std::vector<float> timestamps;
  bool operator==(const RecognizerResult&) const = default;
};
RecognizerResult parse_recognizer_result(std::string_view reply);

}  // namespace orv::asr
