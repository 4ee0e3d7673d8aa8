#pragma once
// The replay tool's 16 kHz signal, made as it is consumed: the file's frames mixed down to mono,
// resampled in 10 ms blocks, cut into 512-sample chunks, then chunks of silence. The remainder
// shorter than a chunk, and whatever the resampler still holds at the end, is dropped.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "asr/replay_args.hpp"
#include "asr/wav_reader.hpp"
#include "audio/resampler.hpp"
#include "base/result.hpp"

namespace orv::asr {

using ReplayChunk = std::array<float, kChunkSamples>;

class ReplayChunks {
 public:
  // `wav` must outlive the chunks.
  static Result<ReplayChunks, std::string> open(const WavFile& wav, std::uint64_t tail_chunks);

  // The next chunk; false after the last one.
  bool next(ReplayChunk& out);

 private:
  ReplayChunks(const WavFile& wav, audio::Resampler resampler, std::uint64_t tail_chunks);
  // Converts and resamples one more block of the file; false at its end.
  bool pull_block();

  const WavFile* wav_;
  audio::Resampler resampler_;
  std::size_t frames_ = 0;     // frames in the file
  std::size_t next_frame_ = 0;
  std::size_t block_ = 1;      // frames per resampler call: 10 ms
  std::vector<float> block_in_;
  std::vector<float> pending_;  // resampled, not yet in a chunk, from pending_head_ on
  std::size_t pending_head_ = 0;
  std::uint64_t tail_left_ = 0;
};

// Writes every chunk as f32 little-endian, no header. The error names the path and the system's
// reason.
Result<void, std::string> write_pcm_dump(const std::string& path, ReplayChunks chunks);

}  // namespace orv::asr
