#include "asr/replay_signal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "asr/replay_args.hpp"
#include "audio/resampler.hpp"

namespace orv::asr {

namespace {

const std::array<float, kChunkSamples>& silence() {
  static const std::array<float, kChunkSamples> zeros{};
  return zeros;
}

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w > 0) {
      data += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      if (w == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

}  // namespace

std::span<const float> ReplaySignal::chunk(std::uint64_t i) const {
  if (i < audio_chunks()) return std::span<const float>(audio).subspan(static_cast<std::size_t>(i) * kChunkSamples, kChunkSamples);
  return silence();
}

Result<ReplaySignal, std::string> make_replay_signal(std::span<const float> mono, std::uint32_t rate,
                                                     std::uint64_t tail_chunks) {
  auto made = audio::resampler_new(rate, kReplayRate);
  if (!made) return err(std::move(made).error());
  audio::Resampler& resampler = *made;
  ReplaySignal signal;
  signal.tail_chunks = tail_chunks;
  const std::size_t block = std::max<std::size_t>(rate / 100, 1);
  // One allocation for the whole signal: growing a long recording step by step costs more than the
  // resampling itself.
  signal.audio.reserve(static_cast<std::size_t>(static_cast<double>(mono.size()) * kReplayRate / rate) + kChunkSamples);
  std::vector<float> pending;
  pending.reserve(2 * kChunkSamples + block * kReplayRate / rate + 1);
  for (std::size_t pos = 0; pos < mono.size(); pos += block) {
    const std::size_t n = std::min(block, mono.size() - pos);
    std::vector<float> out = audio::resampler_process(resampler, mono.subspan(pos, n));
    pending.insert(pending.end(), out.begin(), out.end());
    if (pending.size() >= kChunkSamples) {
      const std::size_t whole = pending.size() / kChunkSamples * kChunkSamples;
      signal.audio.insert(signal.audio.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    }
  }
  return signal;
}

Result<void, std::string> write_pcm_dump(const std::string& path, const ReplaySignal& signal) {
  auto fail = [&](int e) { return err("写 " + path + "：" + std::strerror(e)); };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno);
  constexpr std::size_t kChunkBytes = std::size_t{kChunkSamples} * 4;
  constexpr std::size_t kChunksPerWrite = 32;
  std::vector<char> bytes;
  bytes.reserve(kChunkBytes * kChunksPerWrite);
  for (std::uint64_t i = 0; i < signal.chunk_count(); ++i) {
    for (float sample : signal.chunk(i)) {
      const auto v = std::bit_cast<std::uint32_t>(sample);
      for (int b = 0; b < 32; b += 8) bytes.push_back(static_cast<char>((v >> b) & 0xFF));
    }
    const bool last = i + 1 == signal.chunk_count();
    if (bytes.size() == bytes.capacity() || last) {
      if (!write_all(fd, bytes.data(), bytes.size())) {
        const int e = errno;
        ::close(fd);
        return fail(e);
      }
      bytes.clear();
    }
  }
  if (::close(fd) != 0) return fail(errno);
  return Ok{};
}

}  // namespace orv::asr
