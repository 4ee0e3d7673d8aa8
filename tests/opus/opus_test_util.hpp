#pragma once
// Shared by the Opus tests: the shim paths, a loaded-library probe and a reference encoder that
// links libopus directly.

#include <dlfcn.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace orv::opus::testing {

// Whether `path` is loaded in this process, without loading it.
inline bool is_loaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

// Voice-like test audio: two partials under a slow swell, 16 kHz.
inline std::vector<float> test_signal(int samples) {
  std::vector<float> out(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    double t = i / 16000.0;
    double swell = 0.5 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t);
    out[static_cast<std::size_t>(i)] = static_cast<float>(
        swell * (0.4 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 660 * t)));
  }
  return out;
}

// Encodes 320-sample frames with libopus linked in, configured as the desktop configures it.
inline std::vector<std::vector<std::uint8_t>> reference_encode(std::int32_t bitrate, const std::vector<float>& pcm) {
  int error = 0;
  ::OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_AUDIO, &error);
  std::vector<std::vector<std::uint8_t>> packets;
  if (enc == nullptr || error != OPUS_OK) return packets;
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(bitrate));
  opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10));
  opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
  opus_encoder_ctl(enc, OPUS_SET_DTX(0));
  opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(0));
  opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(0));
  unsigned char buf[4000];
  for (std::size_t off = 0; off + 320 <= pcm.size(); off += 320) {
    opus_int32 n = opus_encode_float(enc, pcm.data() + off, 320, buf, sizeof buf);
    packets.emplace_back(buf, buf + (n > 0 ? n : 0));
  }
  opus_encoder_destroy(enc);
  return packets;
}

}  // namespace orv::opus::testing
