/*
 * Parses a RIFF/WAVE byte buffer into a format and a view of its sample data, and converts those
 * samples to mono floats. parse_wav walks the chunk list after the 12-byte header, keeping the
 * last "fmt " and the last "data" chunk it sees, then rejects unsupported encodings and rates. The
 * returned WavFile holds a span into the caller's bytes, so that buffer must outlive it. Frame
 * counting and mixing read samples straight from that span.
 */
#include "asr/wav_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace orv::asr {

namespace {

// Little-endian read; the caller must keep pos + 1 inside the span.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t pos) {
  return static_cast<std::uint16_t>(b[pos] | (b[pos + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t pos) {
  return static_cast<std::uint32_t>(b[pos]) | (static_cast<std::uint32_t>(b[pos + 1]) << 8) |
         (static_cast<std::uint32_t>(b[pos + 2]) << 16) | (static_cast<std::uint32_t>(b[pos + 3]) << 24);
}

bool tag_at(std::span<const std::uint8_t> b, std::size_t pos, const char* tag) {
  return std::memcmp(b.data() + pos, tag, 4) == 0;
}

// Accepts 16- or 32-bit integer PCM (tag 1) and 32-bit float (tag 3); 8- or 24-bit data fails
// here.
bool supported(const WavFormat& f) { return (f.tag == 1 && (f.bits == 16 || f.bits == 32)) || (f.tag == 3 && f.bits == 32); }

float sample_at(const WavFormat& f, std::span<const std::uint8_t> data, std::size_t index) {
  if (f.bits == 16) {
    const auto v = static_cast<std::int16_t>(u16_at(data, 2 * index));
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
    return static_cast<float>(v) / 32768.0f;
  }
  const std::uint32_t raw = u32_at(data, 4 * index);
  // Float samples pass through unscaled, while 32-bit integers are divided by 2^31 into the same
  // [-1, 1) range.
  if (f.tag == 3) return std::bit_cast<float>(raw);
  return static_cast<float>(static_cast<std::int32_t>(raw)) / 2147483648.0f;
}

}  // namespace

Result<WavFile, std::string> parse_wav(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || !tag_at(bytes, 0, "RIFF") || !tag_at(bytes, 8, "WAVE")) {
    return err(std::string("不是 RIFF/WAVE"));
  }
  WavFormat format;
  std::optional<std::span<const std::uint8_t>> data;
  std::uint64_t pos = 12;
  // Stops when fewer than 8 bytes remain for a chunk header; any bytes left over are ignored.
  while (pos + 8 <= bytes.size()) {
    const std::size_t header = static_cast<std::size_t>(pos);
    const std::uint32_t n = u32_at(bytes, header + 4);
    const std::uint64_t body_start = pos + 8;
    // A chunk claiming more bytes than remain is cut at the end of the buffer, so a truncated data
    // chunk still parses; the sum is taken in uint64 so a huge n cannot wrap.
    const std::uint64_t body_end = std::min<std::uint64_t>(body_start + n, bytes.size());
    const auto body = bytes.subspan(static_cast<std::size_t>(body_start), static_cast<std::size_t>(body_end - body_start));
    if (tag_at(bytes, header, "fmt ") && body.size() >= 16) {
      format.tag = u16_at(body, 0);
      format.channels = u16_at(body, 2);
      format.rate = u32_at(body, 4);
      format.bits = u16_at(body, 14);
      // For an extensible header, the first two bytes of the sub-format at offset 24 hold the real
      // tag.
      if (format.tag == 0xFFFE && body.size() >= 26) format.tag = u16_at(body, 24);
    } else if (tag_at(bytes, header, "data")) {
      data = body;
    }
    // Chunks are padded to even length, so an odd size skips one extra byte: n = 3 advances the
    // position by 8 + 3 + 1 = 12.
    pos = body_start + n + (n & 1u);
  }
  // A file with no "fmt " chunk keeps tag 0, which supported then rejects.
  if (!data) return err(std::string("没有 data 块"));
  if (!supported(format)) {
    return err("不支持的 WAV 格式 tag=" + std::to_string(format.tag) + " bits=" + std::to_string(format.bits));
  }
  if (format.rate < kMinWavRate || format.rate > kMaxWavRate) {
    return err("不支持的采样率 " + std::to_string(format.rate) + " Hz（应在 " + std::to_string(kMinWavRate) + "–" +
               std::to_string(kMaxWavRate) + " Hz）");
  }
  return WavFile{format, *data};
}

std::size_t wav_frame_count(const WavFile& wav) {
  // bits is 16 or 32 here, so this is bytes per sample; integer division drops a trailing partial
  // sample, and zero channels count as one.
  const std::size_t samples = wav.data.size() / (wav.format.bits / 8u);
  return wav.format.channels <= 1 ? samples : samples / wav.format.channels;
}

void wav_mono_frames(const WavFile& wav, std::size_t first, std::size_t count, std::vector<float>& out) {
  const WavFormat& f = wav.format;
  if (f.channels <= 1) {
    // Nothing is bounds-checked here, so first + count must not exceed wav_frame_count.
    for (std::size_t i = first; i < first + count; ++i) out.push_back(sample_at(f, wav.data, i));
    return;
  }
  const auto channels = static_cast<float>(f.channels);
  for (std::size_t i = first; i < first + count; ++i) {
    float sum = 0.0f;
    // Samples are interleaved, so channel c of frame i is sample i * channels + c.
    for (std::size_t c = 0; c < f.channels; ++c) sum += sample_at(f, wav.data, i * f.channels + c);
    out.push_back(sum / channels);
  }
}

std::vector<float> wav_mono_samples(const WavFile& wav) {
  std::vector<float> out;
  out.reserve(wav_frame_count(wav));
  wav_mono_frames(wav, 0, wav_frame_count(wav), out);
  return out;
}

}  // namespace orv::asr
