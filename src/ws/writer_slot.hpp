#pragma once
// The sender of the current connection's writer, or nothing while the link is down. Whoever sends
// to the gateway locks the slot only to hand over one message; nobody waits on the network here.

#include <mutex>
#include <optional>

#include "json/json.hpp"
#include "ws/ws_message.hpp"

namespace orv::ws {

class WriterSlot {
 public:
  // Hands `message` to the writer; false when the slot is empty or the writer has ended.
  bool queue(WsMessage message);
  // The same for a JSON object as a compact text frame; not even serialised while the slot is
  // empty.
  bool queue_json(const json::Value& value);
  // Whether a sender is there and its writer still runs.
  bool has_open_sender() const;

  // Puts a connection's sender in; the one it replaces is released (after the lock).
  void install(WriterSender sender);
  // Takes the sender out, leaving the slot empty; releasing it ends that writer once its queue
  // is sent.
  std::optional<WriterSender> take();

 private:
  mutable std::mutex mu_;
  std::optional<WriterSender> sender_;
};

}  // namespace orv::ws
