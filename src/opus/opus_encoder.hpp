#pragma once
// One libopus encoder for 20 ms frames of 16 kHz mono audio. libopus is loaded at run time, so a
// machine without it still runs everything but the audio uplink.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/dyn_lib.hpp"

namespace orv::opus {

inline constexpr int kSampleRate = 16000;
inline constexpr int kFrameSamples = 320;  // 20 ms at 16 kHz
inline constexpr std::size_t kPacketBufBytes = 4000;

// The libopus entry points we call, with their published signatures.
struct OpusApi {
  using Create = void* (*)(std::int32_t fs, int channels, int application, int* error);
  using Ctl = int (*)(void* st, int request, ...);
  using EncodeFloat = std::int32_t (*)(void* st, const float* pcm, int frame_size, unsigned char* data,
                                       std::int32_t max_data_bytes);
  using Destroy = void (*)(void* st);

  Create create = nullptr;
  Ctl ctl = nullptr;
  EncodeFloat encode_float = nullptr;
  Destroy destroy = nullptr;
};

class OpusEncoder;

// Tries each candidate in order and returns the first that loads, has the four entry points and
// takes the encoder settings. A failed candidate leaves nothing loaded.
Result<OpusEncoder, std::string> opus_load_from(const std::vector<std::string>& candidates,
                                                std::int32_t bitrate);
// The same over the candidates of the process environment and the running executable.
Result<OpusEncoder, std::string> opus_load(std::int32_t bitrate);

class OpusEncoder {
 public:
  OpusEncoder(OpusEncoder&& other) noexcept;
  OpusEncoder& operator=(OpusEncoder&& other) noexcept;
  OpusEncoder(const OpusEncoder&) = delete;
  OpusEncoder& operator=(const OpusEncoder&) = delete;
  // Destroys the encoder, then unloads the library, then frees the buffer.
  ~OpusEncoder();

  // Encodes exactly kFrameSamples samples; the packet may be empty. Any other length is refused.
  Result<std::vector<std::uint8_t>, std::string> encode_frame(std::span<const float> samples);

 private:
  friend Result<OpusEncoder, std::string> opus_load_from(const std::vector<std::string>&, std::int32_t);
  OpusEncoder(platform::DynLib library, OpusApi api, void* encoder);
  void release() noexcept;

  std::vector<unsigned char> packet_buf_;
  OpusApi api_;
  void* encoder_ = nullptr;
  platform::DynLib library_;
};

inline Result<std::vector<std::uint8_t>, std::string> opus_encode_frame(OpusEncoder& encoder,
                                                                        std::span<const float> samples) {
  return encoder.encode_frame(samples);
}

}  // namespace orv::opus
