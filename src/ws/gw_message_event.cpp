/*
 * Builds the page payload for one message, gateway or client, and emits it as JSON text.
 */
#include "ws/gw_message_event.hpp"

#include <utility>

namespace orv::ws {

json::Value gateway_message_event(std::uint32_t epoch, json::Value msg, double recv_ms) {
  json::Value ev = json::Value::object();
  ev["epoch"] = epoch;
  ev["msg"] = std::move(msg);
  ev["recv_ms"] = recv_ms;
  return ev;
}

json::Value client_message_event(std::uint32_t epoch, json::Value msg, double recv_ms) {
  json::Value ev = gateway_message_event(epoch, std::move(msg), recv_ms);
  // The src tag is the only thing setting a client echo apart from a gateway message.
  ev["src"] = "client";
  return ev;
}

void emit_message_event(platform::AppHandle* app, const json::Value& payload) {
  // A null app drops the event silently.
  if (app != nullptr) app->emit(kMessageEvent, json::write(payload));
}

}  // namespace orv::ws
