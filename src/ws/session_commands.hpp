#pragma once
// The session commands that act on the stored session without dialling anything. All run in
// place on the dispatcher's thread and never wait on the network or another thread.

#include "base/command_result.hpp"
#include "json/json.hpp"
#include "ws/gw_state.hpp"

namespace orv::ws {

inline constexpr const char* kNoConnection = "没有连接";
inline constexpr const char* kNoRunningSession = "没有进行中的会话";

// The session settings; never fails.
CommandResult gw_startup();
// Pause (true) or resume (false): the boolean says whether it reached the live threads (mode
// "text") or was queued to the gateway (other modes).
CommandResult gw_capture(GwState& state, bool paused);
// The latest live statistics, or null without live threads.
CommandResult live_stats(GwState& state);
// Appends the user's note to the stored session's evidence log.
CommandResult gw_note(GwState& state, const json::Value& note);
// Ends the session: takes it out of the slot, marks the user stop, stops the live threads and the
// replay player, and says bye to the gateway when the link is up.
CommandResult gw_disconnect(GwState& state);

}  // namespace orv::ws
