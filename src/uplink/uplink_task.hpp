#pragma once
// The uplink task of a live session in mode "text": the single consumer of the adapter's
// LiveMessage channel. Runs on the application's runtime until the adapter closes the channel.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "evidence/evidence_log.hpp"
#include "live/live_message.hpp"
#include "live/live_snapshot.hpp"
#include "platform/app_handle.hpp"
#include "uplink/uplink_core.hpp"
#include "ws/link_state.hpp"

namespace orv::uplink {

// The production sinks: the session's evidence log, the page through `app`, now_epoch_ms.
UplinkSinks uplink_sinks(std::shared_ptr<platform::AppHandle> app, evidence::EvidenceLog evidence);

boost::asio::awaitable<void> uplink_task(UplinkSinks sinks, std::shared_ptr<ws::LinkState> link,
                                         std::shared_ptr<live::LiveSnapshot> snapshot, live::LiveReceiver messages);

}  // namespace orv::uplink
