/*
 * Collects writes to a file descriptor in a buffer of fixed capacity and writes the buffer out on
 * flush or when it would overflow. Data at least as large as the capacity goes straight to the
 * descriptor after the buffer is flushed, which keeps byte order.
 */
#include "evidence/buffered_file.hpp"

#include <cerrno>

#include <unistd.h>

namespace orv::evidence {

BufferedFile::BufferedFile(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {
  buf_.reserve(capacity_);
}

bool BufferedFile::write_fd(std::string_view data, std::size_t& written) {
  written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd_, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a zero-length write would loop forever
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool BufferedFile::write_all(std::string_view data) {
  if (buf_.size() + data.size() > capacity_ && !flush()) return false;
  if (data.size() >= capacity_) {
    std::size_t written = 0;
    return write_fd(data, written);
  }
  buf_.append(data);
  return true;
}

bool BufferedFile::flush() {
  std::size_t written = 0;
  bool ok = write_fd(buf_, written);
  // Only the bytes that were written are dropped, so after a failure the rest stays for the next
  // flush.
  buf_.erase(0, written);
  return ok;
}

}  // namespace orv::evidence
