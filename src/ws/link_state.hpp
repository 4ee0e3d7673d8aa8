#pragma once
// The link's shared state: written by the session task (the only reader of the downlink), read
// by the uplink task, the session commands and live_stats.
//
// `epoch` is stored before `connection_counter` is raised, and the new writer is in the slot before
// either, so whoever sees the new counter also sees the new epoch and the new writer. The token
// mutex and the writer slot's mutex are never held together.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ws/writer_slot.hpp"

namespace orv::ws {

// Until the gateway says otherwise, audio after the last sound counts for this long.
inline constexpr double kDefaultHangoverMs = 300.0;

class LinkState {
 public:
  explicit LinkState(std::shared_ptr<WriterSlot> writer) : writer_(std::move(writer)) {}

  const std::shared_ptr<WriterSlot>& writer() const { return writer_; }

  double hangover_ms() const { return hangover_ms_.load(std::memory_order_relaxed); }
  void set_hangover_ms(double v) { hangover_ms_.store(v, std::memory_order_relaxed); }
  // hangover_ms when positive, else the default.
  double effective_hangover_ms() const {
    const double h = hangover_ms();
    return h > 0 ? h : kDefaultHangoverMs;
  }

  double rtt_ms() const { return rtt_ms_.load(std::memory_order_relaxed); }
  void set_rtt_ms(double v) { rtt_ms_.store(v, std::memory_order_relaxed); }

  std::optional<std::string> token() const {
    std::lock_guard lock(token_mu_);
    return token_;
  }
  void set_token(std::optional<std::string> t) {
    std::lock_guard lock(token_mu_);
    token_ = std::move(t);
  }

  std::uint32_t epoch() const { return epoch_.load(std::memory_order_acquire); }
  void set_epoch(std::uint32_t e) { epoch_.store(e, std::memory_order_release); }

  std::uint32_t connection_counter() const { return counter_.load(std::memory_order_acquire); }
  void set_connection_counter(std::uint32_t c) { counter_.store(c, std::memory_order_release); }
  void raise_connection_counter() { counter_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  std::shared_ptr<WriterSlot> writer_;
  std::atomic<double> hangover_ms_{0.0};
  std::atomic<double> rtt_ms_{0.0};
  mutable std::mutex token_mu_;
  std::optional<std::string> token_;
  std::atomic<std::uint32_t> epoch_{0};
  std::atomic<std::uint32_t> counter_{0};
};

}  // namespace orv::ws
