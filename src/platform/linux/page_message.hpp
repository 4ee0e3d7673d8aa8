#pragma once
// The JSON messages between the page's bridge script and the shell: what the page posts
// (invoke, window operation, ready) and the items the shell hands back (replies and events).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/shell.hpp"

namespace orv::platform {

// {kind:"invoke", id, cmd, args}; args absent means an empty object.
struct InvokeMessage {
  std::uint64_t id = 0;
  std::string command;
  std::string args_json;
};
// {kind:"window", id, op}; op stays a name here, so an unknown one can still be answered.
struct WindowMessage {
  std::uint64_t id = 0;
  std::string op;
};
// {kind:"ready"}: the page has painted its first frame.
struct ReadyMessage {};

using PageMessage = std::variant<InvokeMessage, WindowMessage, ReadyMessage>;

// Nullopt for anything that is not one of the three shapes.
std::optional<PageMessage> parse_page_message(std::string_view text);

// The bridge's names of the window operations ("minimize", "toggleMaximize", "close",
// "startDragging", "isMaximized").
std::optional<WindowOp> window_op_from_name(std::string_view name);
std::string_view window_op_name(WindowOp op);

// {"kind":"reply","id":..,"ok":..,"value":"<the reply's JSON text>"}: the value travels as text and
// the page parses it, so a reply can never change the shape of the item around it.
std::string reply_item(std::uint64_t id, const Reply& reply);
// {"kind":"event","event":..,"payload":"<the payload's JSON text>"}.
std::string event_item(std::string_view event, std::string_view payload_json);
// A JSON array of items (each already a JSON text).
std::string batch_text(std::span<const std::string> items);

// The JSON text of a plain string value, for failure texts.
std::string json_string(std::string_view text);

}  // namespace orv::platform
