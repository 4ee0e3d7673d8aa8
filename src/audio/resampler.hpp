#pragma once
// Streaming polyphase FIR resampler for mono f32 audio with a rational ratio L/M.
//
// Output is aligned in time with the input (no group delay): `block` input samples are always held
// back so that the kernel's right half is covered. Each call produces rint(moved × L / M) outputs
// for the samples that leave the hold-back in that call; the fraction is not carried over, so the
// output count of a stream depends on the block sizes it was fed in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orv::audio {

class Resampler {
 public:
  std::uint64_t up() const noexcept { return up_; }      // L = output rate / gcd
  std::uint64_t down() const noexcept { return down_; }  // M = input rate / gcd
  std::uint64_t phase_offset() const noexcept { return phase_offset_; }
  std::uint64_t block() const noexcept { return block_; }
  std::uint32_t rate_in() const noexcept { return rate_in_; }
  bool passthrough() const noexcept { return passthrough_; }
  // The kernel: leading zeros, then the prototype scaled by L. Absent for equal rates.
  const std::optional<std::vector<float>>& taps() const noexcept { return taps_; }

  // Input already turned into output, kept as left-hand context (at most `block` samples).
  std::span<const float> history() const noexcept {
    return {buf_.data(), static_cast<std::size_t>(hist_)};
  }
  // Input not yet turned into output.
  std::span<const float> pending_in() const noexcept {
    return std::span<const float>(buf_).subspan(static_cast<std::size_t>(hist_));
  }

 private:
  friend Result<Resampler, std::string> resampler_new(std::uint32_t rate_in, std::uint32_t rate_out);
  friend std::vector<float> resampler_process(Resampler& r, std::span<const float> x);

  // One polyphase branch: the kernel taps j ≡ phase (mod L), from the highest index down.
  struct Branch {
    std::vector<float> taps;
    std::int64_t top = 0;  // kernel index of taps[0]
  };

  Resampler() = default;

  // history followed by pending_in, joined so that processing never copies them.
  std::vector<float> buf_;
  std::uint64_t hist_ = 0;
  std::optional<std::vector<float>> taps_;
  std::vector<Branch> branches_;
  std::uint64_t up_ = 1;
  std::uint64_t down_ = 1;
  std::uint64_t phase_offset_ = 0;
  std::uint64_t block_ = 0;
  std::uint32_t rate_in_ = 0;
  bool passthrough_ = true;
};

// Builds the kernel for rate_in → rate_out. A zero rate is refused.
Result<Resampler, std::string> resampler_new(std::uint32_t rate_in, std::uint32_t rate_out);

// Consumes a block of any length and returns the output it allows (possibly none).
std::vector<float> resampler_process(Resampler& r, std::span<const float> x);

}  // namespace orv::audio
