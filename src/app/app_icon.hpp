#pragma once

#include <cstdint>
#include <span>

namespace orv::app {

// 32 x 32 RGBA pixels, rows top to bottom.
inline constexpr int kAppIconSize = 32;
std::span<const std::uint8_t> app_icon_rgba();

}  // namespace orv::app
