#include "platform/linux/shell_trace.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

namespace orv::platform {

ShellTrace::ShellTrace(Sink sink)
    : sink_(sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr) {}

ShellTrace ShellTrace::from_env(const Env& env) {
  if (env.get("ORVANTA_TRACE") != "1") return {};
  return ShellTrace([](std::string_view line) {
    // One write per line so lines from different threads never interleave.
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  });
}

void ShellTrace::write(std::string_view what) const {
  if (!sink_) return;
  std::string line = "orvanta-trace: ";
  line += what;
  (*sink_)(line);
}

std::string trace_name(std::string_view name) {
  constexpr std::size_t kMax = 64;
  if (name.empty() || name.size() > kMax) return "<invalid>";
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == ':' || c == '/' || c == '.';
    if (!plain) return "<invalid>";
  }
  return std::string(name);
}

std::optional<std::uint64_t> start_ticks_from_stat(std::string_view stat) {
  // The command name (field 2) is in parentheses and may itself hold spaces and ')': fields are
  // counted from the last ')'. The start time is field 22, the 20th after the name.
  std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  int field = 2;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    std::size_t end = rest.find(' ', i);
    if (end == std::string_view::npos) end = rest.size();
    if (i == end) break;
    ++field;
    if (field == 22) {
      std::uint64_t ticks = 0;
      auto [p, ec] = std::from_chars(rest.data() + i, rest.data() + end, ticks);
      if (ec != std::errc() || p != rest.data() + end) return std::nullopt;
      return ticks;
    }
    i = end;
  }
  return std::nullopt;
}

std::optional<std::int64_t> process_uptime_ms() {
  int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  auto ticks = start_ticks_from_stat(std::string_view(buf, static_cast<std::size_t>(n)));
  long hz = sysconf(_SC_CLK_TCK);
  // The kernel counts the start time on the boot-time clock (the monotonic clock plus suspend).
  timespec now{};
  if (!ticks || hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  std::int64_t now_ms = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  std::int64_t start_ms = static_cast<std::int64_t>(*ticks) * 1000 / hz;
  return now_ms - start_ms;
}

}  // namespace orv::platform
