#pragma once
// The script the shell injects into the page's top frame at document start: it defines
// window.__ORVANTA__ (invoke, listen, window operations, ready), the page's only way to the
// backend, and window.__ORVANTA_DELIVER__, through which the shell hands over replies and events.

#include <string_view>

namespace orv::platform {

// The name of the script message handler the page posts to.
inline constexpr std::string_view kBridgeHandlerName = "orvanta";

// The bridge script.
std::string_view bridge_script();

// The body of the function the shell calls to hand over one batch; the batch (a JSON array text)
// is the function's argument `m`, never part of the script text.
inline constexpr std::string_view kDeliverBody = "window.__ORVANTA_DELIVER__(m);";

}  // namespace orv::platform
