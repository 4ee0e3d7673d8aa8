#pragma once
// One WebSocket message queued for a connection's writer: a text frame (compact JSON here) or a
// binary frame (one Opus packet).

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ws/unbounded_channel.hpp"

namespace orv::ws {

struct WsText {
  std::string text;
};
struct WsBinary {
  std::vector<std::uint8_t> bytes;
};
using WsMessage = std::variant<WsText, WsBinary>;

// The sending end of a connection's writer channel; its receiver is the writer task.
using WriterSender = ChannelSender<WsMessage>;
using WriterReceiver = ChannelReceiver<WsMessage>;

}  // namespace orv::ws
