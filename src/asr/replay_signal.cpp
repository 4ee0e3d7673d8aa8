/*
 * Produces the replay's 512-sample chunks at 16 kHz. The WAV is read as mono in blocks of about 10
 * ms of source frames, each block is resampled and appended to a pending buffer, and chunks are
 * cut from its front. Once the audio runs out, a remainder shorter than one chunk is dropped and
 * tail_left_ silent chunks follow. The PCM dump drains its own chunker to a file as raw
 * little-endian 32-bit floats.
 */
#include "asr/replay_signal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace orv::asr {

namespace {

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w > 0) {
      data += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that accepts nothing sets EIO so the caller's strerror message has a cause.
      if (w == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

}  // namespace

Result<ReplayChunks, std::string> ReplayChunks::open(const WavFile& wav, std::uint64_t tail_chunks) {
  auto made = audio::resampler_new(wav.format.rate, kReplayRate);
  if (!made) return err(std::move(made).error());
  return ReplayChunks(wav, std::move(*made), tail_chunks);
}

ReplayChunks::ReplayChunks(const WavFile& wav, audio::Resampler resampler, std::uint64_t tail_chunks)
    : wav_(&wav),
      resampler_(std::move(resampler)),
      frames_(wav_frame_count(wav)),
      block_(std::max<std::size_t>(wav.format.rate / 100, 1)),
      tail_left_(tail_chunks) {
  block_in_.reserve(block_);
  pending_.reserve(2 * kChunkSamples + block_ * kReplayRate / wav.format.rate + 1);
}

bool ReplayChunks::pull_block() {
  if (next_frame_ >= frames_) return false;
  const std::size_t n = std::min(block_, frames_ - next_frame_);
  block_in_.clear();
  wav_mono_frames(*wav_, next_frame_, n, block_in_);
  next_frame_ += n;
  const std::vector<float> out = audio::resampler_process(resampler_, block_in_);
  // Consumed samples are erased only when new ones arrive, one erase per block rather than one per
  // chunk.
  if (pending_head_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_));
    pending_head_ = 0;
  }
  pending_.insert(pending_.end(), out.begin(), out.end());
  return true;
}

bool ReplayChunks::next(ReplayChunk& out) {
  while (pending_.size() - pending_head_ < kChunkSamples) {
    if (!pull_block()) break;
  }
  if (pending_.size() - pending_head_ >= kChunkSamples) {
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_), kChunkSamples, out.begin());
    pending_head_ += kChunkSamples;
    return true;
  }
  if (tail_left_ == 0) return false;
  --tail_left_;
  out.fill(0.0f);
  return true;
}

Result<void, std::string> write_pcm_dump(const std::string& path, ReplayChunks chunks) {
  auto fail = [&](int e) { return err("写 " + path + "：" + std::strerror(e)); };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno);
  constexpr std::size_t kChunkBytes = std::size_t{kChunkSamples} * 4;
  constexpr std::size_t kChunksPerWrite = 32;
  std::vector<char> bytes;
  bytes.reserve(kChunkBytes * kChunksPerWrite);
  ReplayChunk chunk{};
  // The next chunk is fetched before the write check, so the last batch is written as soon as the
  // chunker is empty.
  bool more = chunks.next(chunk);
  while (more) {
    for (float sample : chunk) {
      const auto v = std::bit_cast<std::uint32_t>(sample);
      for (int b = 0; b < 32; b += 8) bytes.push_back(static_cast<char>((v >> b) & 0xFF));
    }
    more = chunks.next(chunk);
    // The buffer is written once it reaches its reserved capacity, at least 32 chunks of 2048
    // bytes, or when no chunk follows.
    if (bytes.size() == bytes.capacity() || !more) {
      if (!write_all(fd, bytes.data(), bytes.size())) {
        const int e = errno;
        ::close(fd);
        return fail(e);
      }
      bytes.clear();
    }
  }
  // The result of close is checked, so an error it reports still fails the dump.
  if (::close(fd) != 0) return fail(errno);
  return Ok{};
}

}  // namespace orv::asr
