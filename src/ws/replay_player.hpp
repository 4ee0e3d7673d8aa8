#pragma once
// The downlink replay player: plays a recorded script of downlink messages and link states into
// the same page events and evidence records a real session produces, with pauses and with gates
// that wait for a named file in GW_REPLAY_GATE_DIR.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "evidence/evidence_log.hpp"
#include "platform/app_handle.hpp"
#include "platform/env.hpp"
#include "ws/gw_session.hpp"

namespace orv::ws {

struct ReplayArgs {
  std::shared_ptr<platform::AppHandle> app;
  evidence::EvidenceLog evidence;
  std::string url;
  std::string evidence_path;
  std::string script;
  std::uint64_t gap_ms = 3;
  Flag ended;
  Flag stop;  // gw_disconnect: stop at the next step
  std::shared_ptr<const platform::Env> env;
  std::function<double()> now_ms;
  std::chrono::milliseconds start_delay{400};
  std::chrono::milliseconds gate_poll{50};
  std::uint32_t gate_tries = 2400;
};

boost::asio::awaitable<void> replay_task(ReplayArgs args);

}  // namespace orv::ws
