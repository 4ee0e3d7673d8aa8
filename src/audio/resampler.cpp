#include "audio/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orv::audio {
namespace {

// Kernel length grows with max(L, M): 20 taps per unit. Any pair of rates up to 192 kHz stays
// within this; beyond it a malformed rate (a WAV header, say) would ask for gigabytes.
constexpr std::uint64_t kMaxRatioTerm = 192000;

std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
  while (b != 0) {
    const std::uint64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Modified Bessel function of the first kind, order 0, by its power series.
double bessel_i0(double x) {
  const double q = (x / 2.0) * (x / 2.0);
  double sum = 1.0;
  double term = 1.0;
  for (double k = 1.0;; k += 1.0) {
    term *= q / (k * k);
    if (term < 1e-17 * sum) break;
    sum += term;
  }
  return sum;
}

// Windowed-sinc low-pass prototype, N + 1 taps, cutoff at 1/K of the upsampled band, DC gain 1.
std::vector<double> prototype(std::uint64_t n, std::uint64_t k) {
  constexpr double kBeta = 5.0;
  const double i0_beta = bessel_i0(kBeta);
  const double half = static_cast<double>(n / 2);
  const double kd = static_cast<double>(k);
  std::vector<double> h(n + 1);
  double sum = 0.0;
  for (std::uint64_t i = 0; i <= n; ++i) {
    const double di = static_cast<double>(i);
    const double x = (di - half) / kd;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double r = 2.0 * di / static_cast<double>(n) - 1.0;
    const double w = bessel_i0(kBeta * std::sqrt(std::max(1.0 - r * r, 0.0))) / i0_beta;
    h[i] = w * sinc / kd;
    sum += h[i];
  }
  for (double& v : h) v /= sum;
  return h;
}

std::uint64_t rint_to_u64(double v) {
  const double r = std::nearbyint(v);
  if (!(r > 0.0)) return 0;
  if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

}  // namespace

Result<Resampler, std::string> resampler_new(std::uint32_t rate_in, std::uint32_t rate_out) {
  if (rate_in == 0 || rate_out == 0) {
    return err("sample rate must be positive: " + std::to_string(rate_in) + " Hz -> " +
               std::to_string(rate_out) + " Hz");
  }
  std::uint64_t g = gcd(rate_in, rate_out);
  if (g == 0) g = 1;
  const std::uint64_t l = rate_out / g;
  const std::uint64_t m = rate_in / g;
  const std::uint64_t k = std::max(l, m);
  if (k > kMaxRatioTerm) {
    return err("sample rates " + std::to_string(rate_in) + " Hz -> " + std::to_string(rate_out) +
               " Hz need a filter of " + std::to_string(20 * k + 1) + " taps, more than supported");
  }
  const std::uint64_t n = 20 * k;

  Resampler r;
  r.up_ = l;
  r.down_ = m;
  r.rate_in_ = rate_in;
  const std::uint64_t span = std::max<std::uint64_t>(n + 1, 64);
  r.block_ = m * ((span + m - 1) / m);
  r.passthrough_ = l == m;
  if (r.passthrough_) return r;

  const std::uint64_t z = m - (10 * k) % m;
  const std::vector<double> h = prototype(n, k);
  std::vector<float> taps(z, 0.0f);
  taps.reserve(z + h.size());
  const float lf = static_cast<float>(l);
  for (double v : h) taps.push_back(static_cast<float>(v) * lf);
  r.phase_offset_ = (10 * k + z) / m;

  // Each output uses one branch only; laying the branches out contiguously keeps the inner loop
  // on consecutive memory instead of striding the kernel by L.
  const auto tn = static_cast<std::int64_t>(taps.size());
  const auto li = static_cast<std::int64_t>(l);
  r.branches_.resize(l);
  for (std::int64_t ph = 0; ph < li; ++ph) {
    Resampler::Branch& b = r.branches_[static_cast<std::size_t>(ph)];
    b.top = (tn - 1) - ((tn - 1 - ph) % li);
    for (std::int64_t j = b.top; j >= ph; j -= li) b.taps.push_back(taps[static_cast<std::size_t>(j)]);
  }
  r.taps_ = std::move(taps);
  return r;
}

std::vector<float> resampler_process(Resampler& r, std::span<const float> x) {
  if (r.passthrough_) return {x.begin(), x.end()};

  r.buf_.insert(r.buf_.end(), x.begin(), x.end());
  const std::uint64_t hist = r.hist_;
  const std::uint64_t n = r.buf_.size() - hist;
  if (n <= r.block_) return {};

  const std::uint64_t l = r.up_;
  const std::uint64_t m = r.down_;
  const std::uint64_t d = r.buf_.size();
  const double ratio_num = static_cast<double>(l);
  const double ratio_den = static_cast<double>(m);
  const std::uint64_t start = rint_to_u64(static_cast<double>(hist) * ratio_num / ratio_den);
  const std::uint64_t want = rint_to_u64(static_cast<double>(n - r.block_) * ratio_num / ratio_den);
  const std::uint64_t avail = (d * l + m - 1) / m;
  const std::uint64_t count = std::min(avail > start ? avail - start : 0, want);

  std::vector<float> y(count);
  const float* buf = r.buf_.data();
  const auto di = static_cast<std::int64_t>(d);
  const auto li = static_cast<std::int64_t>(l);
  const auto mi = static_cast<std::int64_t>(m);
  const auto base = static_cast<std::int64_t>(start + r.phase_offset_);

  // The dot product of output `i`: its branch's taps against the input they cover.
  struct Dot {
    const float* taps;
    const float* in;
    std::int64_t len;
  };
  auto dot_for = [&](std::uint64_t i) {
    // Position in the input upsampled by L; its residue picks the branch.
    const std::int64_t t = (base + static_cast<std::int64_t>(i)) * mi;
    const Resampler::Branch& b = r.branches_[static_cast<std::size_t>(t % li)];
    // Near the stream's start the kernel reaches before the first sample: begin further down.
    const std::int64_t top = std::min(b.top, t);
    const std::int64_t k0 = (b.top - top) / li;
    const std::int64_t idx0 = (t - top) / li;
    const std::int64_t len = std::min(static_cast<std::int64_t>(b.taps.size()) - k0, di - idx0);
    return Dot{b.taps.data() + k0, buf + idx0, std::max<std::int64_t>(len, 0)};
  };
  auto finish = [](const Dot& p, std::int64_t from, float acc) {
    for (std::int64_t k = from; k < p.len; ++k) acc += p.taps[k] * p.in[k];
    return acc;
  };

  // Four outputs at a time: each keeps its own sum in its own order (oldest input first), but the
  // four independent chains hide the latency of the additions.
  std::uint64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const Dot p0 = dot_for(i);
    const Dot p1 = dot_for(i + 1);
    const Dot p2 = dot_for(i + 2);
    const Dot p3 = dot_for(i + 3);
    const std::int64_t common = std::min(std::min(p0.len, p1.len), std::min(p2.len, p3.len));
    float a0 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    for (std::int64_t k = 0; k < common; ++k) {
      a0 += p0.taps[k] * p0.in[k];
      a1 += p1.taps[k] * p1.in[k];
      a2 += p2.taps[k] * p2.in[k];
      a3 += p3.taps[k] * p3.in[k];
    }
    y[i] = finish(p0, common, a0);
    y[i + 1] = finish(p1, common, a1);
    y[i + 2] = finish(p2, common, a2);
    y[i + 3] = finish(p3, common, a3);
  }
  for (; i < count; ++i) y[i] = finish(dot_for(i), 0, 0.0f);

  const std::uint64_t moved_hist = hist + (n - r.block_);
  const std::uint64_t keep = std::min(moved_hist, r.block_);
  r.buf_.erase(r.buf_.begin(), r.buf_.begin() + static_cast<std::ptrdiff_t>(moved_hist - keep));
  r.hist_ = keep;
  return y;
}

}  // namespace orv::audio
