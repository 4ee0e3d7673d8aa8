#pragma once
// A blocking loopback TCP client that sees bytes exactly as they arrive (tests only).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orv::devgw::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class RawConn {
 public:
  explicit RawConn(std::uint16_t port);
  ~RawConn();
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool send(const std::string& bytes);

  // Reads until `marker` has arrived; returns everything up to and including it (and keeps the
  // rest for the next read), or nothing at EOF or when the deadline passes.
  std::optional<std::string> read_until(const std::string& marker, milliseconds deadline = milliseconds(10000));
  struct ToEof {
    std::string data;
    bool eof = false;  // false: the deadline passed first
  };
  ToEof read_to_eof(milliseconds deadline = milliseconds(10000));
  // Bytes received but not yet handed out.
  const std::string& pending() const { return buffer_; }
  // Leaves with a reset instead of an orderly close.
  void reset();

 private:
  // One receive into the buffer; false at EOF, error or deadline.
  bool fill(Clock::time_point until);

  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

std::string get_request(const std::string& target, const std::string& extra_headers = "");

}  // namespace orv::devgw::test
