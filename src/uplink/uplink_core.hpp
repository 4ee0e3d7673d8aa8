#pragma once
// The uplink task's work, one message or tick at a time, without waiting on anything: Opus
// packets to the writer, transcripts as "asr" frames (with the re-send rule for a partial that
// stops changing), capture status to the gateway, capture and recognizer state echoed to the page,
// statistics to the evidence log, pings, and the resync after a new connection.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "json/json.hpp"
#include "live/live_message.hpp"
#include "live/live_snapshot.hpp"
#include "ws/link_state.hpp"

namespace orv::uplink {

inline constexpr std::chrono::milliseconds kPingPeriod{2000};

// Where records and page events go, and the clock (now_epoch_ms in production).
struct UplinkSinks {
  std::function<void(const json::Value& record)> record;
  std::function<void(const json::Value& payload)> emit;  // one gw://message payload
  std::function<double()> now;
};

// Queues `value` as a compact text frame on the link's current writer; false when the slot is
// empty (then it is not even serialised) or the writer has ended. Never waits on the network.
bool uplink_send_json(ws::LinkState& link, const json::Value& value);

// Logs {"t":"local",...} and emits the client variant of gw://message; nothing to the gateway.
void local_echo(const UplinkSinks& sinks, std::uint32_t epoch, const json::Value& msg, bool resync);

// When the next ping is due: the first at once, each later one a period after the previous was
// sent (a late tick delays the next, never bunches).
class PingSchedule {
 public:
  explicit PingSchedule(std::chrono::steady_clock::time_point start) : next_(start) {}
  std::chrono::steady_clock::time_point next() const { return next_; }
  bool due(std::chrono::steady_clock::time_point now) const { return now >= next_; }
  void sent(std::chrono::steady_clock::time_point now) { next_ = now + kPingPeriod; }

 private:
  std::chrono::steady_clock::time_point next_;
};

class UplinkCore {
 public:
  UplinkCore(std::shared_ptr<ws::LinkState> link, std::shared_ptr<live::LiveSnapshot> snapshot, UplinkSinks sinks);

  // Step 1 of every pass: resync when the link runs a new connection.
  void check_connection();
  void on_ping();
  void on_message(live::LiveMessage message);
  // The channel has ended.
  void on_ended();

  std::uint64_t dropped_while_down() const { return dropped_while_down_; }
  std::uint64_t seq() const { return seq_; }
  std::uint64_t ping_id() const { return ping_id_; }

 private:
  struct SeenPartial {
    std::string text;
    double since_ms = 0;
    std::uint64_t resends = 0;
  };

  void on_transcript(const live::Transcript& t);
  void send_asr(const live::Transcript& t, bool unchanged);
  void send_status(std::uint32_t epoch, const json::Value& value);
  void on_connection_change();

  std::shared_ptr<ws::LinkState> link_;
  std::shared_ptr<live::LiveSnapshot> snapshot_;
  UplinkSinks sinks_;
  std::uint64_t seq_ = 0;
  std::uint64_t ping_id_ = 0;
  std::uint64_t dropped_while_down_ = 0;
  std::uint32_t connection_seen_ = 0;
  std::map<std::uint64_t, std::string> sent_partials_;
  std::map<std::uint64_t, SeenPartial> seen_partials_;
};

}  // namespace orv::uplink
