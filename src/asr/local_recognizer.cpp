/*
 * Wraps a sherpa-onnx online recognizer and its single stream behind the SherpaApi function table,
 * and owns both handles. Feeding adds to fed_samples_. Decoding runs the library until no frame is
 * ready, reads the endpoint flag and the JSON hypothesis, and on an endpoint resets the stream and
 * moves seg_fed_samples_ up to fed_samples_. Reset makes the same move without decoding.
 */
#include "asr/local_recognizer.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "asr/recognizer_config.hpp"
#include "json/json.hpp"
#include "json/utf8.hpp"
#include "platform/env.hpp"

namespace orv::asr {

// The source keeps its counters but loses its handles, so its destructor frees nothing.
LocalRecognizer::LocalRecognizer(LocalRecognizer&& other) noexcept
    : api_(std::exchange(other.api_, nullptr)),
      recognizer_(std::exchange(other.recognizer_, nullptr)),
      stream_(std::exchange(other.stream_, nullptr)),
      fed_samples_(other.fed_samples_),
      seg_fed_samples_(other.seg_fed_samples_) {}

LocalRecognizer& LocalRecognizer::operator=(LocalRecognizer&& other) noexcept {
  if (this != &other) {
    destroy();
    api_ = std::exchange(other.api_, nullptr);
    recognizer_ = std::exchange(other.recognizer_, nullptr);
    stream_ = std::exchange(other.stream_, nullptr);
    fed_samples_ = other.fed_samples_;
    seg_fed_samples_ = other.seg_fed_samples_;
  }
  return *this;
}

LocalRecognizer::~LocalRecognizer() { destroy(); }

void LocalRecognizer::destroy() noexcept {
  // An object without an api, such as a moved-from one, owns nothing to free.
  if (api_ == nullptr) return;
  if (stream_ != nullptr) api_->destroy_stream(std::exchange(stream_, nullptr));
  if (recognizer_ != nullptr) api_->destroy_recognizer(std::exchange(recognizer_, nullptr));
}

Result<LocalRecognizer, std::string> recognizer_create(const SherpaApi& api, const std::string& model_dir,
                                                       float rule2_s, std::int32_t num_threads) {
  const RecognizerPaths paths = recognizer_paths(model_dir);
  const SherpaOnnxOnlineRecognizerConfig config = recognizer_config(paths, rule2_s, num_threads);
  const SherpaOnnxOnlineRecognizer* recognizer = api.create_recognizer(&config);
  if (recognizer == nullptr) return err(std::string(kRecognizerCreateFailed));
  const SherpaOnnxOnlineStream* stream = api.create_stream(recognizer);
  // Creating the stream can fail after the recognizer exists, so the recognizer is freed here
  // before the error is returned.
  if (stream == nullptr) {
    api.destroy_recognizer(recognizer);
    return err(std::string(kRecognizerCreateFailed));
  }
  return LocalRecognizer(&api, recognizer, stream);
}

void recognizer_feed(LocalRecognizer& r, std::span<const float> samples) {
  // The library counts in int32; a larger batch (never sent by our callers) goes in pieces.
  constexpr std::size_t kMaxPiece = INT32_MAX;
  std::size_t offset = 0;
  // A do-while, so an empty span still makes one accept_waveform call with zero samples. Example:
  // 5000000000 samples go in as 2147483647, 2147483647 and 705032706.
  do {
    const std::size_t n = std::min(kMaxPiece, samples.size() - offset);
    r.api_->accept_waveform(r.stream_, kRecognizerSampleRate, samples.data() + offset, static_cast<std::int32_t>(n));
    offset += n;
  } while (offset < samples.size());
  r.fed_samples_ += samples.size();
}

live::RawResult recognizer_decode(LocalRecognizer& r) {
  const SherpaApi& api = *r.api_;
  double decode_ms = 0.0;
  // Loops until the library reports no ready frame, so one call decodes all audio fed since the
  // last decode. If nothing was ready, decode_ms stays 0.
  while (api.is_ready(r.recognizer_, r.stream_) != 0) {
    const SherpaOnnxOnlineStream* streams[1] = {r.stream_};
    const auto start = std::chrono::steady_clock::now();
    api.decode_multiple(r.recognizer_, streams, 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    decode_ms = std::chrono::duration<double, std::milli>(elapsed).count();  // the last call only
  }
  const bool is_endpoint = api.is_endpoint(r.recognizer_, r.stream_) != 0;

  RecognizerResult text;
  // The reply is made valid UTF-8 in a copy before the library's buffer is freed. A null reply
  // leaves text, tokens and timestamps empty.
  if (const char* reply = api.result_json(r.recognizer_, r.stream_); reply != nullptr) {
    std::string copy = json::to_valid_utf8(std::string_view(reply, std::strlen(reply)));
    api.destroy_result_json(reply);
    text = parse_recognizer_result(copy);
  }

  live::RawResult result{std::move(text.text), std::move(text.tokens), std::move(text.timestamps),
                         is_endpoint, r.fed_samples_, r.seg_fed_samples_, decode_ms};
  if (is_endpoint) {
    api.reset(r.recognizer_, r.stream_);
    // Example: an endpoint reached at 48000 fed samples makes the following results report
    // seg_fed_samples 48000.
    r.seg_fed_samples_ = r.fed_samples_;
  }
  return result;
}

void recognizer_reset(LocalRecognizer& r) {
  r.api_->reset(r.recognizer_, r.stream_);
  r.seg_fed_samples_ = r.fed_samples_;
}

RecognizerResult parse_recognizer_result(std::string_view reply) {
  std::optional<json::Value> v = json::parse(reply);
  // Any missing key, wrong type or single non-string token discards the whole reply rather than
  // keeping part of it. segment, start_time and is_final are only type-checked and not kept.
  if (!v || !v->is_object()) return {};
  const json::Value& o = *v;
  auto has = [&](const char* key) { return o.contains(key); };
  if (!has("text") || !has("tokens") || !has("timestamps") || !has("segment") || !has("start_time") ||
      !has("is_final")) {
    return {};
  }
  const json::Value& text = o["text"];
  const json::Value& tokens = o["tokens"];
  const json::Value& times = o["timestamps"];
  if (!text.is_string() || !tokens.is_array() || !times.is_array() || !o["segment"].is_number_integer() ||
      !o["start_time"].is_number() || !o["is_final"].is_boolean()) {
    return {};
  }
  RecognizerResult out;
  for (const json::Value& t : tokens) {
    if (!t.is_string()) return {};
    out.tokens.push_back(t.get<std::string>());
  }
  for (const json::Value& t : times) {
    if (!t.is_number()) return {};
    out.timestamps.push_back(static_cast<float>(t.get<double>()));
  }
  out.text = std::string(platform::trim_view(text.get<std::string>()));
  return out;
}

}  // namespace orv::asr
