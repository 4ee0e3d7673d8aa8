#pragma once
// The window shell on Linux: GTK 3 and WebKitGTK 4.1.

#include <memory>
#include <string>

#include "base/result.hpp"
#include "platform/linux/shell_trace.hpp"
#include "platform/shell.hpp"

namespace orv::platform {

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellTrace trace = {}) : trace_(std::move(trace)) {}

  // Opens the main window on the app origin's entry page and runs the GTK main loop until the
  // window is closed. Fails when GTK cannot start (no display).
  Result<void, std::string> run(const AppContext& context, InvokeHandler invoke,
                                SetupHook setup) override;

 private:
  ShellTrace trace_;
};

// The shell of this platform, tracing when ORVANTA_TRACE is "1".
std::unique_ptr<Shell> make_shell();

}  // namespace orv::platform
