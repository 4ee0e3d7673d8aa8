/*
 * A blocking loopback TCP client. It connects in the constructor, sends all bytes with retries,
 * and reads into a private buffer one recv at a time. read_until and read_to_eof both loop on fill
 * against an absolute deadline, so bytes that arrive past a marker stay buffered for the next
 * call. An EOF is remembered, and fill refuses to read after it.
 */
#include "devgw/raw_conn.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace orv::devgw::test {

RawConn::RawConn(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On a failed socket or connect, fd_ stays -1. connected() reports this, and fill returns false
  // at once.
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConn::~RawConn() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConn::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool RawConn::fill(Clock::time_point until) {
  if (eof_ || fd_ < 0) return false;
  for (;;) {
    // The remaining time is recomputed on each pass, so retries after EINTR cannot stretch the
    // deadline.
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char chunk[16384];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // A recv of 0 (orderly close) and a recv error both count as EOF.
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

std::optional<std::string> RawConn::read_until(const std::string& marker, milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    auto at = buffer_.find(marker);
    if (at != std::string::npos) {
      // Example: with buffer "AB\r\n\r\nC" and marker "\r\n\r\n", this returns "AB\r\n\r\n" and
      // leaves "C" in the buffer.
      std::string out = buffer_.substr(0, at + marker.size());
      buffer_.erase(0, at + marker.size());
      return out;
    }
    if (!fill(until)) return std::nullopt;
  }
}

RawConn::ToEof RawConn::read_to_eof(milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  while (fill(until)) {
  }
  ToEof out{std::move(buffer_), eof_};
  buffer_.clear();
  return out;
}

void RawConn::reset() {
  // SO_LINGER on with a zero timeout makes the following close send RST and drop unsent data,
  // instead of a FIN.
  linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd_);
  fd_ = -1;
}

std::string get_request(const std::string& target, const std::string& extra_headers) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "\r\n";
}

}  // namespace orv::devgw::test
