/*
 * Tests the polyphase resampler. resampler_new reduces the rate pair to up and down factors L and
 * M and builds the kernel. resampler_process takes blocks of any size, holds the last block of
 * input back, and returns the outputs the new input makes available. The checks cover kernel
 * layout, output counts per call, the pending and history buffers, level, timing and tone
 * accuracy. A final test compares the output bit for bit against LiteralResampler, which spells
 * each processing step out plainly.
 */
#include "audio/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace orv::audio {
namespace {

Resampler make(std::uint32_t in, std::uint32_t out) {
  auto r = resampler_new(in, out);
  // The rate pairs passed here are expected to build; an error is reported through ADD_FAILURE.
  if (!r.ok()) ADD_FAILURE() << r.error();
  return std::move(r).value();
}

// Feeds blocks of the given sizes (a ramp of values) and returns the output count of each call.
std::vector<std::size_t> counts(Resampler& r, const std::vector<std::size_t>& blocks) {
  std::vector<std::size_t> out;
  // A rising ramp keeps the input non-zero; the values do not affect the counts.
  float v = 0.0f;
  for (std::size_t size : blocks) {
    std::vector<float> x(size);
    for (float& s : x) s = (v += 0.001f);
    out.push_back(resampler_process(r, x).size());
  }
  return out;
}

std::vector<std::size_t> repeat(std::size_t value, std::size_t times) {
  return std::vector<std::size_t>(times, value);
}

std::vector<std::size_t> join(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Expected layout for one rate pair: up and down are L and M after reduction, block is the
// hold-back, and the taps start with leading_zeros zeros.
struct Shape {
  std::uint32_t in;
  std::uint32_t out;
  std::uint64_t up;
  std::uint64_t down;
  std::uint64_t block;
  std::uint64_t leading_zeros;
  std::uint64_t phase_offset;
};

TEST(Resampler, KernelShapeForTheRatesInUse) {
  // 48000 to 16000 reduces to L 1, M 3, giving 3 zeros, then 20·3+1 = 61 taps, centred at 3+30 =
  // 33 = 11·3. 44100 to 16000 reduces by 100 to 160 and 441, so k is 441 and the centre is
  // 441+4410 = 4851 = 11·441.
  const std::vector<Shape> cases{
      {48000, 16000, 1, 3, 66, 3, 11},
      {44100, 16000, 160, 441, 9261, 441, 11},
      {8000, 16000, 2, 1, 64, 1, 21},
      {16000, 48000, 3, 1, 64, 1, 31},
      {96000, 16000, 1, 6, 126, 6, 11},
  };
  for (const Shape& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
    const Resampler r = make(c.in, c.out);
    EXPECT_EQ(r.up(), c.up);
    EXPECT_EQ(r.down(), c.down);
    EXPECT_EQ(r.block(), c.block);
    EXPECT_EQ(r.phase_offset(), c.phase_offset);
    EXPECT_EQ(r.rate_in(), c.in);
    EXPECT_FALSE(r.passthrough());
    ASSERT_TRUE(r.taps().has_value());
    const std::vector<float>& taps = *r.taps();
    // k is the larger factor, which sets the kernel span of 20k+1 taps after the zeros.
    const std::uint64_t k = std::max(c.up, c.down);
    ASSERT_EQ(taps.size(), c.leading_zeros + 20 * k + 1);
    for (std::uint64_t i = 0; i < c.leading_zeros; ++i) EXPECT_EQ(taps[i], 0.0f);
    EXPECT_NE(taps[c.leading_zeros], 0.0f);
    // The centre lands on an output sample and holds the peak.
    const std::uint64_t centre = c.leading_zeros + 10 * k;
    // The centre equals phase_offset × M, so output index phase_offset lines up with the kernel
    // peak.
    EXPECT_EQ(centre, c.phase_offset * c.down);
    EXPECT_EQ(std::max_element(taps.begin(), taps.end()) - taps.begin(),
              static_cast<std::ptrdiff_t>(centre));
    // Scaled by L, so the taps sum to L.
    double sum = 0.0;
    for (float t : taps) sum += t;
    EXPECT_NEAR(sum, static_cast<double>(c.up), 1e-5 * static_cast<double>(c.up));
  }
}

TEST(Resampler, ZeroRatesAreRefused) {
  EXPECT_FALSE(resampler_new(0, 16000).ok());
  EXPECT_FALSE(resampler_new(48000, 0).ok());
  EXPECT_FALSE(resampler_new(0, 0).ok());
}

TEST(Resampler, RatioNeedingAnOversizedKernelIsRefused) {
  // 4294967291 is prime: the kernel would need about 86 billion taps.
  const auto r = resampler_new(4294967291u, 16000);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("4294967291"), std::string::npos);
  // Awkward but sane pairs still build.
  EXPECT_TRUE(resampler_new(48000, 47999).ok());
}

TEST(Resampler, EqualRatesCopyAndHoldNothingBack) {
  Resampler r = make(16000, 16000);
  EXPECT_TRUE(r.passthrough());
  EXPECT_FALSE(r.taps().has_value());
  const std::vector<float> x{0.5f, -1.0f, 0.25f, 3.0f, -0.0f};
  EXPECT_EQ(resampler_process(r, x), x);
  // Passthrough keeps neither pending input nor history, so nothing is delayed.
  EXPECT_TRUE(r.pending_in().empty());
  EXPECT_TRUE(r.history().empty());
  EXPECT_TRUE(resampler_process(r, {}).empty());
}

struct CountCase {
  const char* name;
  std::uint32_t in;
  std::uint32_t out;
  std::vector<std::size_t> blocks;
  std::vector<std::size_t> expected;
};

TEST(Resampler, OutputCountsPerCall) {
  // Each call yields rint(new samples past the hold-back × L / M). For 48k/100 the first call has
  // 100 − 66 = 34 new samples, and 34/3 = 11.33 rounds to 11; after that 100/3 gives 33. For
  // 44.1k/512, 18 × 512 = 9216 still fits within 9261, and the 19th call gives (9728 − 9261) ×
  // 160/441 = 169.4, so 169. Upsampling holds back 64: (80 − 64) × 2 = 32 and (100 − 64) × 3 =
  // 108.
  const std::vector<CountCase> cases{
      // 10 ms device packets at 48 kHz: the first loses the 66 held back.
      {"48k/480", 48000, 16000, repeat(480, 5), {138, 160, 160, 160, 160}},
      {"48k/66 then 480", 48000, 16000, {66, 480}, {0, 160}},
      // 67 samples move one input sample out: rint(1/3) = 0, and the third is not carried.
      {"48k/trickle", 48000, 16000, {67, 1, 1, 3, 480}, {0, 0, 0, 1, 160}},
      {"48k/100", 48000, 16000, repeat(100, 4), {11, 33, 33, 33}},
      // 21 packets of 441 fill the hold-back of 9261 exactly.
      {"44.1k/441", 44100, 16000, repeat(441, 24), join(repeat(0, 21), {160, 160, 160})},
      // 512 × 160 / 441 = 185.76 per call, rounded each time.
      {"44.1k/512", 44100, 16000, repeat(512, 21), join(repeat(0, 18), {169, 186, 186})},
      {"8k up", 8000, 16000, repeat(80, 3), {32, 160, 160}},
      {"16k to 48k", 16000, 48000, repeat(100, 2), {108, 300}},
      // 2.5 and 1.5 outputs: round half to even.
      {"32k halves", 32000, 16000, {69, 7, 5, 3}, {2, 4, 2, 2}},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    Resampler r = make(c.in, c.out);
    EXPECT_EQ(counts(r, c.blocks), c.expected);
  }
}

TEST(Resampler, HoldsBackOneBlockAndKeepsAtMostOneBlockOfHistory) {
  Resampler r = make(48000, 16000);
  const std::vector<float> x(480, 1.0f);
  (void)resampler_process(r, std::vector<float>(40, 1.0f));
  EXPECT_EQ(r.pending_in().size(), 40u);
  EXPECT_TRUE(r.history().empty());
  (void)resampler_process(r, x);
  EXPECT_EQ(r.pending_in().size(), 66u);
  EXPECT_EQ(r.history().size(), 66u);
}

TEST(Resampler, ConstantInputKeepsItsLevel) {
  struct Case {
    std::uint32_t in;
    std::size_t block;
    double tolerance;
  };
  // L = 1 sums each output over every tap: 1.0 within f32 rounding. With L > 1 each branch sums
  // only approximately to one.
  const std::vector<Case> cases{{48000, 480, 1e-6}, {96000, 960, 1e-6}, {44100, 441, 1e-3},
                                {8000, 80, 1e-3}, {22050, 441, 1e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Resampler r = make(c.in, 16000);
    std::vector<float> y;
    for (int i = 0; i < 60; ++i) {
      const std::vector<float> out = resampler_process(r, std::vector<float>(c.block, 1.0f));
      y.insert(y.end(), out.begin(), out.end());
    }
    // Skip the outputs whose kernel reaches before the first input sample.
    const std::size_t covered = static_cast<std::size_t>(r.phase_offset());
    ASSERT_GT(y.size(), covered + 100);
    double worst = 0.0;
    for (std::size_t i = covered; i < y.size(); ++i) worst = std::max(worst, std::abs(y[i] - 1.0));
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(Resampler, ImpulseComesOutAtTheSameTime) {
  struct Case {
    std::uint32_t in;
    std::size_t block;
    std::size_t impulse;  // input index
    std::size_t expected;  // output index at the same instant
  };
  // Each expected index is the same instant at 16 kHz: 3000/48000 s = 1000/16000 s, 44100 inputs
  // are one second or 16000 outputs, and 500/8000 s = 1000/16000 s.
  const std::vector<Case> cases{{48000, 480, 3000, 1000}, {44100, 441, 44100, 16000},
                                {8000, 80, 500, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Resampler r = make(c.in, 16000);
    std::vector<float> y;
    // Running to four times the impulse index plus 20000 leaves enough output past the peak for
    // the symmetry check.
    for (std::size_t pos = 0; pos < 4 * c.impulse + 20000; pos += c.block) {
      std::vector<float> x(c.block, 0.0f);
      // The impulse is written into whichever block covers its input index.
      if (c.impulse >= pos && c.impulse < pos + c.block) x[c.impulse - pos] = 1.0f;
      const std::vector<float> out = resampler_process(r, x);
      y.insert(y.end(), out.begin(), out.end());
    }
    ASSERT_GT(y.size(), c.expected + 50);
    const auto peak = std::max_element(y.begin(), y.end()) - y.begin();
    EXPECT_EQ(peak, static_cast<std::ptrdiff_t>(c.expected));
    // The kernel is symmetric about the peak.
    for (std::size_t k = 1; k <= 20; ++k) {
      // Equal values on both sides of the peak mean the filter adds no phase shift.
      EXPECT_NEAR(y[c.expected - k], y[c.expected + k], 1e-6) << k;
    }
  }
}

TEST(Resampler, ToneIsPreservedWithoutDelay) {
  struct Case {
    std::uint32_t in;
    std::size_t block;
  };
  for (const Case& c : std::vector<Case>{{48000, 480}, {44100, 441}, {8000, 80}}) {
    SCOPED_TRACE(c.in);
    Resampler r = make(c.in, 16000);
    constexpr double kFreq = 1000.0;
    std::vector<float> y;
    std::size_t n = 0;
    for (int b = 0; b < 100; ++b) {
      std::vector<float> x(c.block);
      for (float& s : x) {
        // n runs across blocks, so the sine continues without a jump between calls.
        s = static_cast<float>(std::sin(2.0 * std::numbers::pi * kFreq * static_cast<double>(n++) / c.in));
      }
      const std::vector<float> out = resampler_process(r, x);
      y.insert(y.end(), out.begin(), out.end());
    }
    ASSERT_GT(y.size(), 1000u);
    double worst = 0.0;
    // The first 100 outputs are start-up. After that, each output must match the 1 kHz sine at the
    // same instant within 3e-3, which also shows there is no delay.
    for (std::size_t i = 100; i < y.size(); ++i) {
      const double want = std::sin(2.0 * std::numbers::pi * kFreq * static_cast<double>(i) / 16000.0);
      worst = std::max(worst, std::abs(y[i] - want));
    }
    EXPECT_LT(worst, 3e-3);
  }
}

// The processing steps written out literally: joined copy, strided walk down the kernel, early
// stop at the end of the input. The resampler must match it bit for bit.
class LiteralResampler {
 public:
  // Copies the taps and factors from a built Resampler, so only the processing steps are compared,
  // not the kernel design.
  explicit LiteralResampler(const Resampler& r)
      : taps_(*r.taps()),
        l_(static_cast<std::int64_t>(r.up())),
        m_(static_cast<std::int64_t>(r.down())),
        offset_(static_cast<std::int64_t>(r.phase_offset())),
        block_(r.block()) {}

  std::vector<float> process(const std::vector<float>& x) {
    pending_.insert(pending_.end(), x.begin(), x.end());
    const std::size_t n = pending_.size();
    // Nothing is emitted until more than one block is pending; until then the input only
    // accumulates.
    if (n <= block_) return {};
    const std::size_t hist = history_.size();
    // buf is the kept history followed by all pending input, indexed as one stream.
    std::vector<float> buf = history_;
    buf.insert(buf.end(), pending_.begin(), pending_.end());
    const auto d = static_cast<std::int64_t>(buf.size());
    const double ld = static_cast<double>(l_);
    const double md = static_cast<double>(m_);
    // start is the first output index relative to buf, past the outputs that belong to the history
    // samples at its front.
    const auto start = static_cast<std::int64_t>(std::max(0.0, std::rint(static_cast<double>(hist) * ld / md)));
    // want is rint((n − block) × L / M), the outputs for the samples beyond the hold-back: the
    // first 480 samples at 48k give 414/3 = 138.
    const auto want = static_cast<std::int64_t>(std::max(0.0, std::rint(static_cast<double>(n - block_) * ld / md)));
    // avail = ceil(d × L / M) is the number of output positions the joined buffer reaches; count
    // is capped by it and never negative.
    const std::int64_t avail = (d * l_ + m_ - 1) / m_;
    const std::int64_t count = std::min(std::max<std::int64_t>(avail - start, 0), want);
    const auto tn = static_cast<std::int64_t>(taps_.size());
    std::vector<float> y(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
      // t is the output's position on the upsampled grid, shifted by phase_offset so that the
      // kernel centre falls on it.
      const std::int64_t t = (start + offset_ + i) * m_;
      // Only taps whose index ≡ t mod L meet a real input sample; the others would hit inserted
      // zeros.
      const std::int64_t ph = t % l_;
      // top is the highest tap index of that phase that is neither beyond t nor beyond the
      // kernel's end.
      std::int64_t top = std::min(tn - 1, t);
      while (top >= 0 && top % l_ != ph) --top;
      // No tap of this phase fits, so the output stays 0.
      if (top < ph || top < 0) continue;
      float acc = 0.0f;
      // Walks down the kernel in steps of L. idx = (t − j)/L is exact because j ≡ t mod L, and it
      // rises as j falls, so the first idx past the buffer ends the walk.
      for (std::int64_t j = top; j >= ph; j -= l_) {
        const std::int64_t idx = (t - j) / l_;
        if (idx >= d) break;
        // Products are summed in float, highest tap first; Resampler must add in the same order to
        // match bit for bit.
        acc += taps_[static_cast<std::size_t>(j)] * buf[static_cast<std::size_t>(idx)];
      }
      y[static_cast<std::size_t>(i)] = acc;
    }
    // History gains the consumed samples (all but the last block) and keeps at most one block of
    // them. Pending keeps exactly the last block.
    history_.insert(history_.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n - block_));
    if (history_.size() > block_) history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(block_));
    pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(block_));
    return y;
  }

 private:
  std::vector<float> taps_;
  std::int64_t l_;
  std::int64_t m_;
  std::int64_t offset_;
  std::size_t block_;
  std::vector<float> history_;
  std::vector<float> pending_;
};

TEST(Resampler, MatchesTheLiteralAlgorithmBitForBit) {
  struct Pair {
    std::uint32_t in;
    std::uint32_t out;
  };
  const std::vector<Pair> pairs{{48000, 16000}, {44100, 16000}, {22050, 16000}, {8000, 16000},
                                {16000, 44100}, {96000, 16000}, {11025, 8000}};
  // A fixed seed makes every run feed the same data.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::to_string(p.in) + " -> " + std::to_string(p.out));
    Resampler r = make(p.in, p.out);
    LiteralResampler ref(r);
    // Tiny, odd and large blocks, so that every branch of the carry-over is taken.
    std::uniform_int_distribution<std::size_t> size(0, 3 * r.block() / 2 + 10);
    std::size_t total = 0;
    for (int call = 0; call < 80; ++call) {
      // Every seventh call sends 0, 1 or 2 samples, including an empty block; the other calls draw
      // up to 1.5 blocks plus 10.
      std::vector<float> x(call % 7 == 0 ? call % 3 : size(rng));
      for (float& s : x) s = sample(rng);
      total += x.size();
      const std::vector<float> want = ref.process(x);
      const std::vector<float> got = resampler_process(r, x);
      ASSERT_EQ(got.size(), want.size()) << "call " << call;
      for (std::size_t i = 0; i < got.size(); ++i) {
        // ASSERT ends the test at the first differing value, with the call and output index in the
        // message.
        ASSERT_EQ(got[i], want[i]) << "call " << call << " output " << i;
      }
    }
    // A total above ten blocks shows the run went well past the start-up.
    EXPECT_GT(total, 10 * r.block());
  }
}

}  // namespace
}  // namespace orv::audio
