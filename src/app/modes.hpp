#pragma once
// The process entry's mode table: only argument 1 decides, compared byte for byte.

#include <span>
#include <string_view>

namespace orv::app {

enum class Mode { AsrWorker, AsrReplay, GatewayInfo, OpusSelftest, App };

// `args` are the process arguments, the program path first.
Mode select_mode(std::span<const std::string_view> args);

}  // namespace orv::app
