#pragma once
// The application handle of the window shell, and the process-wide set-once copy of it that code
// without a handle of its own (the REST reply mapping) uses to emit events.

#include <memory>
#include <string>
#include <string_view>

namespace orv::platform {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends `event` with an already serialised JSON payload to every page. Callable from any thread;
  // events and command replies reach the page in the order in which they were handed over.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// Stores `handle` unless a handle is already stored; the first one stays. Returns whether it was stored.
bool set_global_app_handle(std::shared_ptr<AppHandle> handle);
// The stored handle, or null before the setup hook has run.
std::shared_ptr<AppHandle> global_app_handle();

}  // namespace orv::platform
