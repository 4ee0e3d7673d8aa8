/*
 * Encodes and decodes the frames on the worker's standard input, and runs the loop that forwards
 * what it decodes. read_worker_input reads one tag byte, then for 'P' a little-endian count and
 * that many 4-byte floats. An unknown tag, an oversized count or a short read all become Quit.
 * run_input_reader repeats this and hands each input to the sender.
 */
#include "asr/worker_frames.hpp"

#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>

namespace orv::asr {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
  // Least significant byte first, matching get_u32 and the little-endian frame format on any host.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::uint32_t get_u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Fills `buf` completely; false on the end of the input or a read error.
bool read_exact(int fd, unsigned char* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    // A return of 0 is the end of input, so a frame cut off partway counts as a failure.
    const ssize_t r = ::read(fd, buf + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

WorkerInput quit() { return WorkerInput{WorkerInput::Quit{}}; }

}  // namespace

void append_samples_frame(std::string& out, std::span<const float> samples) {
  // Five bytes for the tag and count, plus four per sample.
  out.reserve(out.size() + 5 + 4 * samples.size());
  out.push_back(kSamplesFrameTag);
  put_u32(out, static_cast<std::uint32_t>(samples.size()));
  // Samples travel as raw bit patterns, so negative zero and NaN payloads arrive unchanged.
  for (float s : samples) put_u32(out, std::bit_cast<std::uint32_t>(s));
}

WorkerInput read_worker_input(int fd) {
  unsigned char tag = 0;
  if (!read_exact(fd, &tag, 1)) return quit();
  if (tag == static_cast<unsigned char>(kResetFrameTag)) return WorkerInput{WorkerInput::Reset{}};
  // Every other byte, 'Q' included, ends the input here.
  if (tag != static_cast<unsigned char>(kSamplesFrameTag)) return quit();

  std::array<unsigned char, 4> count_bytes{};
  if (!read_exact(fd, count_bytes.data(), count_bytes.size())) return quit();
  const std::uint32_t n = get_u32(count_bytes.data());
  // Checked before allocating, so the buffer below holds at most 4 MiB.
  if (n > kMaxFrameSamples) return quit();

  // When n is 0, reading zero bytes succeeds at once and an empty Samples is returned.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(n) * 4);
  if (!read_exact(fd, bytes.data(), bytes.size())) return quit();
  WorkerInput::Samples samples;
  samples.samples.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) samples.samples[i] = std::bit_cast<float>(get_u32(&bytes[4 * i]));
  return WorkerInput{std::move(samples)};
}

void run_input_reader(int fd, InputSender& tx) {
  for (;;) {
    WorkerInput input = read_worker_input(fd);
    const bool is_quit = std::holds_alternative<WorkerInput::Quit>(input.kind);
    // Quit is sent before the loop ends, so the receiver learns of it; a failed send means the
    // receiving side has gone.
    if (!tx.send(std::move(input)) || is_quit) return;
  }
}

}  // namespace orv::asr
