#pragma once
// gw_connect: turns one request into a running live session, stored in GwState.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/command_result.hpp"
#include "base/result.hpp"
#include "ws/gw_state.hpp"
#include "ws/session_deps.hpp"

namespace orv::ws {

inline constexpr const char* kSessionRunning = "已有进行中的会话，先结束辅助";
inline constexpr const char* kDialHint =
    "确认网关已启动且地址、端口与上面一致（仓库根目录：uv run uvicorn server.main:app）。默认 text "
    "模式在本机采集与识别，网关只收文本、不需要 GW_LOCAL_CAPTURE；只有旧的 local 模式才要求网关带 "
    "GW_LOCAL_CAPTURE=1 且与桌面端同机。";

// The evidence path text on success, the failure text otherwise. Runs on the thread pool; the
// session's tasks are spawned on the executor it runs on.
boost::asio::awaitable<Result<std::string, std::string>> session_start(GwState& state, std::string mode,
                                                                       std::optional<std::int64_t> resume_opt_id,
                                                                       SessionDeps deps);

// The command body: session_start on the process's deps; the reply as JSON strings.
boost::asio::awaitable<CommandResult> gw_connect(GwState& state, std::string mode,
                                                 std::optional<std::int64_t> resume_opt_id);

}  // namespace orv::ws
