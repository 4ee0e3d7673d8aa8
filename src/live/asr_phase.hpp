#pragma once
// The recognizer's state as the live session reports it.

#include <string_view>

namespace orv::live {

enum class AsrState { Loading, Ready, Restarting, Failed };

constexpr std::string_view asr_state_name(AsrState s) noexcept {
  switch (s) {
    case AsrState::Loading: return "loading";
    case AsrState::Ready: return "ready";
    case AsrState::Restarting: return "restarting";
    case AsrState::Failed: return "failed";
  }
  return "failed";
}

}  // namespace orv::live
