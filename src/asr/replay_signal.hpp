#pragma once
// The replay tool's 16 kHz signal: the file's mono audio resampled in 10 ms blocks and cut into
// 512-sample chunks, followed by chunks of silence.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orv::asr {

struct ReplaySignal {
  std::vector<float> audio;  // whole chunks only: audio.size() is a multiple of 512
  std::uint64_t tail_chunks = 0;

  std::uint64_t audio_chunks() const { return audio.size() / 512; }
  std::uint64_t chunk_count() const { return audio_chunks() + tail_chunks; }
  // Chunk i of the list (silence past the audio).
  std::span<const float> chunk(std::uint64_t i) const;
};

// The remainder shorter than a chunk, and whatever the resampler still holds, is dropped.
Result<ReplaySignal, std::string> make_replay_signal(std::span<const float> mono, std::uint32_t rate,
                                                     std::uint64_t tail_chunks);

// Writes every sample of every chunk as f32 little-endian, no header. The error names the path
// and the system's reason.
Result<void, std::string> write_pcm_dump(const std::string& path, const ReplaySignal& signal);

}  // namespace orv::asr
