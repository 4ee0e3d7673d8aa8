#pragma once
// Writes whole lines to a file descriptor through an 8 KiB buffer. The worker flushes after every
// line so the parent sees each one at once; the replay tool flushes at the end.

#include <string>
#include <string_view>

namespace orv::asr {

inline constexpr std::size_t kLineBufferBytes = 8192;

class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) { buf_.reserve(kLineBufferBytes); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Appends `line` and a line feed; false once a write has failed (everything after is dropped).
  bool write_line(std::string_view line);
  // Writes out what is buffered; false once a write has failed.
  bool flush();
  // The errno of the failed write, 0 while none failed.
  int error() const noexcept { return errno_; }

 private:
  bool write_all(std::string_view bytes);

  int fd_;
  std::string buf_;
  int errno_ = 0;
};

}  // namespace orv::asr
