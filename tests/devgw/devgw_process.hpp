#pragma once
// Runs orvanta-devgw in the background for a test and learns its port from its first line.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::devgw::test {

class DevgwProcess {
 public:
  explicit DevgwProcess(const std::vector<std::string>& args);
  ~DevgwProcess();  // kills the process if it still runs
  DevgwProcess(const DevgwProcess&) = delete;
  DevgwProcess& operator=(const DevgwProcess&) = delete;

  // The first stdout line, once it has come ("" when the process ended or the deadline passed).
  std::string first_line(std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
  std::uint16_t port() const { return port_; }

  // Sends `signal` and waits for the exit; the exit code, or nothing when it did not end in time.
  std::optional<int> stop(int signal, std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string line_;
  std::uint16_t port_ = 0;
};

}  // namespace orv::devgw::test
