/*
 * Loads libopus at run time and wraps one configured encoder. opus_load_from walks the candidate
 * paths. For each one, try_candidate opens the library, resolves four entry points into an
 * OpusApi, creates a 16 kHz mono encoder and applies the fixed settings. The first candidate that
 * succeeds is returned. OpusEncoder owns the library handle, the encoder pointer and a packet
 * buffer. release destroys the encoder before closing the library, because destroy is a function
 * pointer into that library. encode_frame refuses to run once release has emptied the buffer or a
 * move has nulled the encoder.
 */
#include "opus/opus_encoder.hpp"

#include <array>
#include <string>
#include <utility>

#include "opus/opus_candidates.hpp"

namespace orv::opus {

namespace {

constexpr int kApplicationAudio = 2049;  // OPUS_APPLICATION_AUDIO

// A request code for opus_encoder_ctl paired with the single int argument that create_configured
// passes with it.
struct Setting {
  int request;
  int value;
};

// Applied in this order; everything else (VBR among it) keeps the library default.
std::array<Setting, 6> encoder_settings(std::int32_t bitrate) {
  return {{
      {4002, bitrate},  // OPUS_SET_BITRATE
      {4010, 10},       // OPUS_SET_COMPLEXITY
      {4024, 3001},     // OPUS_SET_SIGNAL, OPUS_SIGNAL_VOICE
      {4016, 0},        // OPUS_SET_DTX
      {4012, 0},        // OPUS_SET_INBAND_FEC
      {4014, 0},        // OPUS_SET_PACKET_LOSS_PERC
  }};
}

// Stops at the first symbol that fails to resolve and discards the partly filled OpusApi; the
// library handle stays with the caller.
Result<OpusApi, std::string> resolve(const platform::DynLib& lib) {
  OpusApi api;
  if (auto r = lib.function("opus_encoder_create", api.create); !r) return err(std::move(r).error());
  if (auto r = lib.function("opus_encoder_ctl", api.ctl); !r) return err(std::move(r).error());
  if (auto r = lib.function("opus_encode_float", api.encode_float); !r) return err(std::move(r).error());
  if (auto r = lib.function("opus_encoder_destroy", api.destroy); !r) return err(std::move(r).error());
  return api;
}

// A failure destroys the encoder it made; the caller's DynLib then unloads the library.
Result<void*, std::string> create_configured(const OpusApi& api, std::int32_t bitrate) {
  int error = 0;
  // Both the pointer and the error code are checked, so a non-null encoder reported with a nonzero
  // error is still destroyed.
  void* encoder = api.create(kSampleRate, 1, kApplicationAudio, &error);
  if (encoder == nullptr || error != 0) {
    if (encoder != nullptr) api.destroy(encoder);
    return err("opus_encoder_create 失败 err=" + std::to_string(error));
  }
  for (const Setting& s : encoder_settings(bitrate)) {
    int r = api.ctl(encoder, s.request, s.value);
    // The first failing setting ends the attempt. Settings applied before it are lost along with
    // the destroyed encoder.
    if (r != 0) {
      api.destroy(encoder);
      return err("opus_encoder_ctl(" + std::to_string(s.request) + ") 失败 " + std::to_string(r));
    }
  }
  return encoder;
}

// The OpusEncoder constructor is private, and only opus_load_from is a friend. That function
// therefore builds `make` itself, since a lambda defined inside it shares its access.
Result<OpusEncoder, std::string> try_candidate(const std::string& path, std::int32_t bitrate,
                                               auto make) {
  auto lib = platform::DynLib::open(path);
  if (!lib) return err(std::move(lib).error());
  auto api = resolve(*lib);
  if (!api) return err(std::move(api).error());
  auto encoder = create_configured(*api, bitrate);
  if (!encoder) return err(std::move(encoder).error());
  // On success the DynLib is moved into the encoder. On each earlier return the local `lib` goes
  // out of scope and unloads the library.
  return make(std::move(*lib), *api, *encoder);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

Result<OpusEncoder, std::string> opus_load_from(const std::vector<std::string>& candidates,
                                                std::int32_t bitrate) {
  auto make = [](platform::DynLib lib, OpusApi api, void* encoder) {
    return OpusEncoder(std::move(lib), api, encoder);
  };
  // Only reaches the final message when `candidates` is empty.
  std::string last_error = "没有候选路径";
  for (const std::string& path : candidates) {
    auto loaded = try_candidate(path, bitrate, make);
    if (loaded) return loaded;
    // Each failure overwrites the previous one, so only the last candidate's reason is reported.
    // Every tried path is still listed in the final message.
    last_error = path + "：" + loaded.error();
  }
  return err(std::string("找不到可用的 ") + kOpusLibraryName + "（试过：" + join(candidates, "；") +
             "；最后错误：" + last_error + "）");
}

Result<OpusEncoder, std::string> opus_load(std::int32_t bitrate) {
  return opus_load_from(opus_candidates(platform::process_env(), executable_dir()), bitrate);
}

OpusEncoder::OpusEncoder(platform::DynLib library, OpusApi api, void* encoder)
    : packet_buf_(kPacketBufBytes, 0), api_(api), encoder_(encoder), library_(std::move(library)) {}

OpusEncoder::OpusEncoder(OpusEncoder&& other) noexcept
    : packet_buf_(std::move(other.packet_buf_)),
      api_(other.api_),
      encoder_(std::exchange(other.encoder_, nullptr)),
      library_(std::move(other.library_)) {}

OpusEncoder& OpusEncoder::operator=(OpusEncoder&& other) noexcept {
  if (this != &other) {
    // The encoder and library already held here are released before the other's are taken over.
    release();
    packet_buf_ = std::move(other.packet_buf_);
    api_ = other.api_;
    encoder_ = std::exchange(other.encoder_, nullptr);
    library_ = std::move(other.library_);
  }
  return *this;
}

OpusEncoder::~OpusEncoder() { release(); }

void OpusEncoder::release() noexcept {
  // The encoder must be destroyed while the library that supplies api_.destroy is still loaded.
  if (encoder_ != nullptr) api_.destroy(std::exchange(encoder_, nullptr));
  library_.close();
  // Clearing the buffer makes encode_frame's size check refuse any later call.
  packet_buf_ = {};
}

Result<std::vector<std::uint8_t>, std::string> OpusEncoder::encode_frame(std::span<const float> samples) {
  if (encoder_ == nullptr || packet_buf_.size() != kPacketBufBytes) {
    return err(std::string("opus 编码器已释放"));
  }
  // libopus reads exactly frame_size samples: a shorter buffer would be read past its end.
  if (samples.size() != static_cast<std::size_t>(kFrameSamples)) {
    return err("opus 帧必须是 " + std::to_string(kFrameSamples) + " 个采样，收到 " +
               std::to_string(samples.size()));
  }
  std::int32_t n = api_.encode_float(encoder_, samples.data(), kFrameSamples, packet_buf_.data(),
                                     static_cast<std::int32_t>(packet_buf_.size()));
  if (n < 0) return err("opus_encode_float 失败 " + std::to_string(n));
  // n can be 0, which yields an empty packet; at most packet_buf_.size() bytes are copied.
  return std::vector<std::uint8_t>(packet_buf_.begin(), packet_buf_.begin() + n);
}

}  // namespace orv::opus
