#pragma once
// The window shell's application context: the main window, what the page may call, and the
// embedded page.

#include "platform/shell.hpp"

namespace orv::app {

// The origin the page is served from and the only one allowed to call the backend.
inline constexpr const char* kAppOrigin = "orvanta://app";

// Fixed data: the main window ("main", 1080 × 680, frameless, transparent, not focused when
// created), the 39 commands and the five window operations open to the app origin, and the
// built web UI.
platform::AppContext generate_context();

}  // namespace orv::app
