#pragma once
// The window shell: one native window hosting the embedded web page, the bridge between the page
// and the backend, and the access policy that decides what the page may call.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "platform/app_handle.hpp"

namespace orv::platform {

// One embedded page file: its path on the app origin ("/index.html"), its content type and its
// Brotli-compressed bytes.
struct Asset {
  std::string_view path;
  std::string_view mime;
  std::span<const std::uint8_t> brotli;
};

struct WindowConfig {
  std::string label = "main";
  std::string title = "Orvanta";
  std::string entry = "/index.html";
  int width = 1080;
  int height = 680;
  bool decorations = false;
  bool transparent = true;
  bool focus_at_creation = false;
  bool resizable = true;
  // Default window icon: icon_size x icon_size RGBA pixels; none when empty.
  std::span<const std::uint8_t> icon_rgba;
  int icon_size = 0;
};

// Window operations the page can ask for through the bridge (the custom title bar needs these).
enum class WindowOp { Minimize, ToggleMaximize, Close, StartDragging, IsMaximized };

// What the page may call: the backend's commands and the shell's window operations, from the
// app's own origin only. Everything else is refused.
struct AccessPolicy {
  std::string app_origin;            // "orvanta://app"
  std::set<std::string, std::less<>> commands;
  std::set<WindowOp> window_ops;

  bool origin_allowed(std::string_view origin) const { return origin == app_origin; }
  bool command_allowed(std::string_view origin, std::string_view command) const {
    return origin_allowed(origin) && commands.contains(command);
  }
  bool window_op_allowed(std::string_view origin, WindowOp op) const {
    return origin_allowed(origin) && window_ops.contains(op);
  }
};

struct AppContext {
  std::string product_name = "Orvanta";
  std::string identifier = "com.orvanta.client";
  std::string version = "0.1.0";
  WindowConfig window;
  AccessPolicy policy;
  std::span<const Asset> assets;
};

// The argument payload of one invocation: a JSON text (normally an object) or raw bytes.
struct JsonPayload {
  std::string json;
};
struct BytesPayload {
  std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<JsonPayload, BytesPayload>;

// How one invocation is answered: `ok` with the success value or not with the failure value,
// both serialised JSON. Called exactly once, from any thread.
struct Reply {
  bool ok = false;
  std::string json;
};
using Responder = std::function<void(Reply)>;

// Returns false when the command is not one of the backend's; the shell then answers
// "Command {} not found" itself.
using InvokeHandler = std::function<bool(std::string_view command, Payload payload, Responder respond)>;
// Runs once on the main thread before the event loop; never stops the start.
using SetupHook = std::function<void(std::shared_ptr<AppHandle> app)>;

class Shell {
 public:
  virtual ~Shell() = default;
  // Creates the window, runs the event loop on the calling thread until the window closes.
  // Returns the shell's error when the loop cannot start.
  virtual Result<void, std::string> run(const AppContext& context, InvokeHandler invoke,
                                        SetupHook setup) = 0;
};

}  // namespace orv::platform
