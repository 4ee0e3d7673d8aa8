#include "uplink/uplink_task.hpp"

#include <chrono>
#include <type_traits>

#include "audio/timeline.hpp"
#include "ws/gw_message_event.hpp"

namespace orv::uplink {

UplinkSinks uplink_sinks(std::shared_ptr<platform::AppHandle> app, evidence::EvidenceLog evidence) {
  UplinkSinks s;
  s.record = [evidence](const json::Value& r) { evidence.send(r); };
  s.emit = [app](const json::Value& payload) { ws::emit_message_event(app.get(), payload); };
  s.now = [] { return audio::now_epoch_ms(); };
  return s;
}

boost::asio::awaitable<void> uplink_task(UplinkSinks sinks, std::shared_ptr<ws::LinkState> link,
                                         std::shared_ptr<live::LiveSnapshot> snapshot, live::LiveReceiver messages) {
  UplinkCore core(std::move(link), std::move(snapshot), std::move(sinks));
  PingSchedule ping(std::chrono::steady_clock::now());
  for (;;) {
    core.check_connection();
    // The ping goes first when due, so a steady stream of packets cannot hold it back.
    if (ping.due(std::chrono::steady_clock::now())) {
      core.on_ping();
      ping.sent(std::chrono::steady_clock::now());
      continue;
    }
    live::LiveReceive got = co_await messages.receive_until(ping.next());
    if (auto* m = std::get_if<live::LiveMessage>(&got.kind)) {
      core.on_message(std::move(*m));
    } else if (std::holds_alternative<live::LiveReceive::Closed>(got.kind)) {
      core.on_ended();
      co_return;
    }
    // TimedOut: the ping is due on the next pass.
  }
}

}  // namespace orv::uplink
