#pragma once
// The session task's decisions, free of I/O and clocks: what one downlink frame means, what a
// link loss means, and the reconnect schedule with its records and statuses. The caller passes
// `now` in and carries out the outcome (evidence, events, waits, dials).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "ws/gw_status.hpp"

namespace orv::ws {

inline constexpr std::string_view kPeerClosed = "对端关闭";
inline constexpr std::string_view kStoppedWhileReconnecting = "用户在重连过程中断开";
inline constexpr std::string_view kRejectionHint =
    "网关拒绝了这次会话（原因见上）。按原因处理后再点「开始辅助」；不会自动重试 —— "
    "同样的请求再发一次只会得到同样的拒绝。";

// Before reconnect attempt n (1-based): 500, 1000, 2000, then 3000 ms for ever.
std::chrono::milliseconds reconnect_backoff(std::uint32_t attempt);

// GW_RECONNECT as read at a loss: off only for exactly "0" or "false".
bool reconnect_enabled(const std::optional<std::string>& value);

// The JSON reader's description of why `text` is not JSON.
std::string json_error_text(std::string_view text);

// A login loss the gateway reported on this connection.
struct AuthLoss {
  std::string code;
  std::string reason;
};

// What to do with one frame.
struct FrameOutcome {
  json::Value record;                  // the evidence record (always one)
  std::optional<json::Value> forward;  // the gw://message payload
  std::optional<AuthLoss> auth_lost;
  std::optional<double> hangover_ms;  // store into the link
  std::optional<double> rtt_ms;       // store into the link
};

// One connection's reading state.
class ConnectionReader {
 public:
  explicit ConnectionReader(std::uint32_t epoch) : epoch_(epoch) {}

  FrameOutcome on_text(std::string_view text, double recv_ms);
  FrameOutcome on_binary(std::size_t len, double recv_ms);
  void on_close_frame(std::optional<std::uint16_t> code, std::string_view reason);
  void on_read_error(std::string_view error);
  void set_close_detail(std::string detail) { close_detail_ = std::move(detail); }

  std::uint32_t epoch() const { return epoch_; }
  bool session_seen() const { return session_seen_; }
  const std::optional<std::string>& fatal_reason() const { return fatal_reason_; }
  const std::string& close_detail() const { return close_detail_; }

 private:
  std::optional<AuthLoss> examine(const json::Value& msg);

  std::uint32_t epoch_;
  bool session_seen_ = false;
  std::optional<std::string> fatal_reason_;
  std::string close_detail_{kPeerClosed};
};

// Records to write and statuses to emit, in order.
struct LoopOutput {
  std::vector<json::Value> records;
  std::vector<GwStatus> statuses;
};

// The link's life across connections: losses, attempts, epochs.
class LinkLifecycle {
 public:
  LinkLifecycle(std::string url, std::string evidence, std::string mode)
      : url_(std::move(url)), evidence_(std::move(evidence)), mode_(std::move(mode)) {}

  enum class Loss { ended, reconnect };
  struct LossResult {
    Loss next = Loss::ended;
    bool clear_writer = false;  // take the sender out of the writer slot
  };
  // B: the connection `reader` was reading is gone.
  LossResult on_loss(const ConnectionReader& reader, bool user_stop, const std::optional<std::string>& gw_reconnect,
                     double now, LoopOutput& out);

  struct Attempt {
    std::uint32_t attempt = 0;
    std::chrono::milliseconds backoff{0};
  };
  // C1-C3: the next attempt of this outage.
  Attempt next_attempt(double now, LoopOutput& out);
  // C4, and a stop found around a reconnect dial.
  void stopped(double now, LoopOutput& out);
  // C6.
  void dial_failed(const std::string& error, double now, LoopOutput& out);
  // C7: returns the new connection's epoch.
  std::uint32_t dial_ok(const json::Value& hello, double now, LoopOutput& out);

  std::uint32_t epoch() const { return epoch_; }
  std::uint32_t attempt() const { return attempt_; }

 private:
  GwStatus status(std::string_view state, double now) const;
  json::Value rec(std::string_view kind, double now) const;

  std::string url_, evidence_, mode_;
  std::uint32_t epoch_ = 0;
  std::uint32_t attempt_ = 0;
  double down_at_ = 0;
  std::string close_detail_;
};

}  // namespace orv::ws
