#pragma once
// A virtual capture clock and a scripted loopback device on it, so capture runs deterministically
// and as fast as the CPU allows. Time moves only when the code under test sleeps (or when the
// device or a scheduled action moves it).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/capture_clock.hpp"
#include "live/live_queue.hpp"
#include "platform/loopback_device.hpp"

namespace orv::capture_test {

inline constexpr double kAnchorEpochMs = 1.7e12;

// Time is kept in double seconds: a sleep up to a deadline lands exactly on it, so the loop under
// test never spins on a remainder too small to move the clock.
class VirtualClock final : public audio::CaptureClock {
 public:
  double now() override {
    ++now_calls_;
    if (auto it = on_call_.find(now_calls_); it != on_call_.end()) it->second();
    return t_;
  }
  void sleep(double seconds) override {
    ++sleeps_;
    if (seconds > 0.0) advance(seconds);
  }
  double anchor_epoch_ms() const override { return kAnchorEpochMs; }

  void advance(double seconds) {
    const double target = t_ + seconds;
    // Actions fire in time order; one may itself move the clock further.
    while (!actions_.empty() && actions_.begin()->first <= target) {
      auto node = actions_.extract(actions_.begin());
      t_ = std::max(t_, node.key());
      node.mapped()();
    }
    t_ = std::max(t_, target);
  }

  // Runs `f` when time reaches `t` seconds.
  void at(double t, std::function<void()> f) { actions_.emplace(t, std::move(f)); }
  // Runs `f` inside the n-th call of now() (1-based).
  void on_now_call(std::uint64_t n, std::function<void()> f) { on_call_[n] = std::move(f); }

  double seconds() const { return t_; }
  std::uint64_t now_calls() const { return now_calls_; }
  std::uint64_t sleeps() const { return sleeps_; }

 private:
  double t_ = 0.0;
  std::uint64_t now_calls_ = 0;
  std::uint64_t sleeps_ = 0;
  std::multimap<double, std::function<void()>> actions_;
  std::map<std::uint64_t, std::function<void()>> on_call_;
};

// A loopback device that plays a script: packets that become readable at given times, open
// outcomes, read failures and the default device id over time. Samples are f32.
class ScriptedDevice final : public platform::LoopbackDevice {
 public:
  struct Packet {
    std::uint64_t frames = 0;
    bool silent = false;
    bool discontinuity = false;
  };

  explicit ScriptedDevice(VirtualClock& clock) : clock_(clock) {}

  // The stream layout; mono 16 kHz passes through the resampler unchanged.
  platform::LoopbackFormat mix{platform::kWaveFormatIeeeFloat, 32, 16000, 1, {}};
  std::string friendly = "Speakers";
  // Outcome of the next opens, in order; once empty, opens succeed.
  std::deque<std::optional<platform::LoopbackError>> open_script;
  // Seconds that each open takes.
  double open_cost_s = 0.0;
  // The default device id at a time; absent when it cannot be read.
  std::function<std::optional<std::string>(double)> id_at = [](double) {
    return std::optional<std::string>("dev-A");
  };
  // Value of channel `ch` of device frame `frame` (counted over the whole script).
  std::function<float(std::uint64_t frame, std::uint16_t ch)> sample = [](std::uint64_t frame, std::uint16_t) {
    return static_cast<float>(frame);
  };

  // Packets of `frames` every `period` seconds from `from` to `to`, each readable at the end of
  // its audio.
  void flow(double from, double to, std::uint64_t frames, double period) {
    // Counted in whole periods so that the times do not drift.
    for (std::int64_t k = 1;; ++k) {
      const double t = from + static_cast<double>(k) * period;
      if (t > to + period * 1e-6) break;
      packets_.emplace(t, Packet{frames});
    }
  }
  void packet_at(double t, Packet p) { packets_.emplace(t, p); }
  // The next read at or after `t` fails with `e`.
  void fail_read_at(double t, platform::LoopbackError e) { read_errors_.emplace(t, std::move(e)); }

  // What the capture did to the device.
  std::vector<double> open_times;
  int closes = 0;
  int releases = 0;
  std::uint64_t frames_delivered = 0;

  Result<void, platform::LoopbackError> open() override {
    open_times.push_back(clock_.seconds());
    is_open_ = false;
    if (open_cost_s > 0.0) clock_.advance(open_cost_s);
    std::optional<platform::LoopbackError> outcome;
    if (!open_script.empty()) {
      outcome = std::move(open_script.front());
      open_script.pop_front();
    }
    name_ = friendly;
    if (outcome) return err(*outcome);
    // What played while no stream was open is not captured.
    packets_.erase(packets_.begin(), packets_.upper_bound(clock_.seconds()));
    is_open_ = true;
    return Ok{};
  }
  std::string name() const override { return name_; }
  platform::LoopbackFormat format() const override { return mix; }

  Result<std::optional<platform::LoopbackPacket>, platform::LoopbackError> next_packet() override {
    if (!is_open_) return err(platform::LoopbackError{platform::LoopbackStep::packet_size, "Bad state", 15});
    if (!read_errors_.empty() && read_errors_.begin()->first <= clock_.seconds()) {
      auto e = read_errors_.begin()->second;
      read_errors_.erase(read_errors_.begin());
      return err(std::move(e));
    }
    if (packets_.empty() || packets_.begin()->first > clock_.seconds()) {
      return std::optional<platform::LoopbackPacket>{};
    }
    const Packet p = packets_.begin()->second;
    packets_.erase(packets_.begin());
    const std::uint16_t ch = std::max<std::uint16_t>(mix.channels, 1);
    buf_.resize(static_cast<std::size_t>(p.frames) * ch);
    for (std::uint64_t f = 0; f < p.frames; ++f) {
      for (std::uint16_t c = 0; c < ch; ++c) buf_[f * ch + c] = sample(next_frame_ + f, c);
    }
    next_frame_ += p.frames;
    frames_delivered += p.frames;
    platform::LoopbackPacket out;
    out.frames = p.frames;
    out.silent = p.silent;
    out.discontinuity = p.discontinuity;
    out.data = std::as_bytes(std::span<const float>(buf_));
    return std::optional<platform::LoopbackPacket>{out};
  }

  std::optional<std::string> default_device_id() override { return id_at(clock_.seconds()); }
  void close() override {
    ++closes;
    is_open_ = false;
  }
  void release() override {
    ++releases;
    is_open_ = false;
  }

 private:
  VirtualClock& clock_;
  std::multimap<double, Packet> packets_;
  std::multimap<double, platform::LoopbackError> read_errors_;
  std::vector<float> buf_;
  std::uint64_t next_frame_ = 0;
  std::string name_;
  bool is_open_ = false;
};

// Everything in the queue, oldest first, without waiting.
inline std::vector<live::LiveEvent> drain_queue(live::LiveQueue& q) {
  std::vector<live::LiveEvent> out;
  while (q.size() > 0) {
    if (auto e = live::live_queue_pop(q)) out.push_back(std::move(*e));
  }
  return out;
}

}  // namespace orv::capture_test
