#pragma once
// The payload of "gw://message": one downlink message of the gateway (epoch, msg, recv_ms) or one
// message the desktop makes itself, which carries src "client" as well. Keys come out sorted.

#include <cstdint>
#include <string_view>

#include "json/json.hpp"
#include "platform/app_handle.hpp"

namespace orv::ws {

inline constexpr std::string_view kMessageEvent = "gw://message";

json::Value gateway_message_event(std::uint32_t epoch, json::Value msg, double recv_ms);
json::Value client_message_event(std::uint32_t epoch, json::Value msg, double recv_ms);

// Emits the payload to every page; nothing happens without a handle.
void emit_message_event(platform::AppHandle* app, const json::Value& payload);

}  // namespace orv::ws
