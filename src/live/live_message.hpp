#pragma once
// What the live adapter thread hands to the uplink task, and the unbounded channel that carries it.
//
// The channel is a mutex + deque with an asynchronous wake for the receiving coroutine. Messages
// live only in the deque; the wake carries nothing. So racing `wait()` against a timer (for
// instance with `||`) loses nothing: whichever side wins, the next `try_receive()` still finds
// every message that was sent.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "json/json.hpp"
#include "live/opus_packet.hpp"
#include "live/transcript.hpp"

namespace orv::live {

struct LiveMessage {
  // A JSON value for the UI: echoed as a gw://message from the client and logged.
  struct Event {
    json::Value value;
    bool operator==(const Event&) const = default;
  };
  // A JSON value for the gateway: sent as a text frame and logged.
  struct Status {
    json::Value value;
    bool operator==(const Status&) const = default;
  };
  // The live statistics: logged as a `live_stats` record only.
  struct Stats {
    json::Value value;
    bool operator==(const Stats&) const = default;
  };
  // One binary frame for the gateway.
  struct Opus {
    OpusPacket packet;
    bool operator==(const Opus&) const = default;
  };

  std::variant<Transcript, Event, Status, Stats, Opus> kind;

  bool operator==(const LiveMessage&) const = default;
};

struct LiveChannelState;  // shared by both ends; defined in live_message.cpp

// The outcome of LiveReceiver::receive_until: a message, the end of the channel, or the deadline.
struct LiveReceive {
  struct Closed {
    bool operator==(const Closed&) const = default;
  };
  struct TimedOut {
    bool operator==(const TimedOut&) const = default;
  };
  std::variant<LiveMessage, Closed, TimedOut> kind;
};

// The sending end. Copies share the channel; when the last sender is gone the channel ends (the
// receiver drains what is queued, then sees the end). Any thread.
class LiveSender {
 public:
  LiveSender() = default;
  explicit LiveSender(std::shared_ptr<LiveChannelState> state);
  LiveSender(const LiveSender& other);
  LiveSender& operator=(const LiveSender& other);
  LiveSender(LiveSender&& other) noexcept = default;
  LiveSender& operator=(LiveSender&& other) noexcept;
  ~LiveSender();

  // Queues the message and wakes the receiver; never blocks beyond the mutex. False (message
  // dropped) when the receiver is gone or this sender was released.
  bool send(LiveMessage message) const;
  // Lets go of the channel now (the same as destroying this sender).
  void release() noexcept;

 private:
  std::shared_ptr<LiveChannelState> state_;
};

// The receiving end, used by one coroutine on an Asio executor. Destroying it makes every later
// send fail (and drops what is queued).
class LiveReceiver {
 public:
  LiveReceiver() = default;
  explicit LiveReceiver(std::shared_ptr<LiveChannelState> state);
  LiveReceiver(const LiveReceiver&) = delete;
  LiveReceiver& operator=(const LiveReceiver&) = delete;
  LiveReceiver(LiveReceiver&& other) noexcept = default;
  LiveReceiver& operator=(LiveReceiver&& other) noexcept;
  ~LiveReceiver();

  // The oldest queued message, without waiting.
  std::optional<LiveMessage> try_receive();
  // Every sender is gone and nothing is queued.
  bool ended() const;
  // Completes when a message may be queued or the channel may have ended (possibly spuriously).
  // Never throws; a cancelled wait just completes. Check try_receive()/ended() after it.
  boost::asio::awaitable<void> wait();
  // The next message; nothing once the channel has ended and is drained.
  boost::asio::awaitable<std::optional<LiveMessage>> receive();
  // The next message, the end, or TimedOut once `deadline` has passed with neither. Queued
  // messages win over a deadline that has already passed.
  boost::asio::awaitable<LiveReceive> receive_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::shared_ptr<LiveChannelState> state_;
};

struct LiveChannel {
  LiveSender sender;
  LiveReceiver receiver;
};

// A new, empty, unbounded channel whose receiver waits on `executor`.
LiveChannel live_channel_new(boost::asio::any_io_executor executor);

}  // namespace orv::live
