#pragma once
// Names the calling thread for debuggers and `ps -L`. Linux keeps at most 15 bytes of a name, so a
// longer one is cut there ("asr-worker-stdin" shows as "asr-worker-stdi").

#include <string_view>

namespace orv::asr {

inline constexpr std::size_t kThreadNameMax = 15;

void name_this_thread(std::string_view name);

}  // namespace orv::asr
