#pragma once
// The session task: owns the gateway link from the first connection on. Reads every downlink
// frame, logs it, acts on session/pong/error, forwards the rest to the page, and after a loss
// either ends the session or reconnects with backoff until it succeeds or the user stops.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "evidence/evidence_log.hpp"
#include "platform/app_handle.hpp"
#include "platform/env.hpp"
#include "ws/gw_session.hpp"
#include "ws/hello_ids.hpp"
#include "ws/ws_connection.hpp"
#include "ws/ws_dial.hpp"

namespace orv::ws {

// After a user stop the gateway has this long to close the link before we close it ourselves.
inline constexpr std::chrono::milliseconds kByeGrace{3000};

using AuthLostFn =
    std::function<void(std::string_view code, std::string_view reason, const std::optional<std::string>& token)>;

struct SessionTaskArgs {
  std::shared_ptr<platform::AppHandle> app;
  evidence::EvidenceLog evidence;
  std::string evidence_path;
  std::string url;
  std::string mode;
  WsReadHalf read;
  std::shared_ptr<WriterSlot> writer;
  Flag user_stop;
  Flag paused;
  Flag ended;
  std::shared_ptr<LinkState> link;
  std::shared_ptr<WorkersSlot> workers;
  HelloIds ids;

  std::shared_ptr<const platform::Env> env;  // GW_RECONNECT, read at every loss
  DialDeps dial;                             // for the reconnects
  AuthLostFn auth_lost;
  std::function<double()> now_ms;
  std::chrono::milliseconds bye_grace = kByeGrace;
};

// Runs on the session's strand (the executor of its connections) until the session ends, then
// stops the live threads and sets `ended`.
boost::asio::awaitable<void> session_task(SessionTaskArgs args);

}  // namespace orv::ws
