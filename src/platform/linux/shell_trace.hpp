#pragma once
// Trace lines of the shell for tests and benchmarks ("orvanta-trace: ..." on stderr when
// ORVANTA_TRACE is "1"). Lines name commands and decisions, never payloads: those carry secrets.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.hpp"

namespace orv::platform {

class ShellTrace {
 public:
  // Receives one whole line without its line break; called from any thread.
  using Sink = std::function<void(std::string_view line)>;

  ShellTrace() = default;  // off
  explicit ShellTrace(Sink sink);
  // On, writing to stderr, when ORVANTA_TRACE is "1"; off otherwise.
  static ShellTrace from_env(const Env& env);

  bool enabled() const { return sink_ != nullptr; }
  // Writes "orvanta-trace: " followed by `what`.
  void write(std::string_view what) const;

 private:
  std::shared_ptr<const Sink> sink_;
};

// A name from the page as it may appear in a trace line: itself when it is a short plain
// identifier, else "<invalid>" (a name with a line break could forge lines).
std::string trace_name(std::string_view name);

// The process start time (clock ticks since boot) from the text of /proc/self/stat.
std::optional<std::uint64_t> start_ticks_from_stat(std::string_view stat);
// Milliseconds since the process started, from /proc/self/stat and the boot-time clock; nullopt
// when either cannot be read.
std::optional<std::int64_t> process_uptime_ms();

}  // namespace orv::platform
