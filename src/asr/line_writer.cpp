/*
 * Buffers lines in memory and writes them out with write(2), retrying short writes and EINTR. The
 * first failure's errno is kept, and it makes every later call fail at once.
 */
#include "asr/line_writer.hpp"

#include <unistd.h>

#include <cerrno>

namespace orv::asr {

bool LineWriter::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that accepts zero bytes sets no errno, so it is recorded as EIO to keep error()
      // nonzero.
      errno_ = n < 0 ? errno : EIO;
      return false;
    }
  }
  return true;
}

bool LineWriter::write_line(std::string_view line) {
  if (errno_ != 0) return false;
  if (buf_.size() + line.size() + 1 > kLineBufferBytes) {
    if (!flush()) return false;
  }
  // Example: a 8191-byte line still fits with its line feed, but a 8192-byte one goes straight out
  // after the buffer was flushed above.
  if (line.size() + 1 > kLineBufferBytes) {
    // Too long to buffer: straight through.
    return write_all(line) && write_all("\n");
  }
  buf_.append(line);
  buf_.push_back('\n');
  return true;
}

bool LineWriter::flush() {
  if (errno_ != 0) return false;
  if (buf_.empty()) return true;
  const bool ok = write_all(buf_);
  buf_.clear();
  return ok;
}

}  // namespace orv::asr
