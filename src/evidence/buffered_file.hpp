#pragma once
// An output buffer over a file descriptor, shaped for line-at-a-time appends: data that does not
// fit goes to the file first, and data at least as large as the buffer is written through.

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::evidence {

class BufferedFile {
 public:
  static constexpr std::size_t kCapacity = 8192;

  // Does not own `fd`.
  explicit BufferedFile(int fd, std::size_t capacity = kCapacity);

  // False when writing to the file failed; the data is then not (wholly) written.
  bool write_all(std::string_view data);
  // Writes out the buffer. On failure the unwritten bytes stay buffered for the next attempt.
  bool flush();

  std::size_t buffered() const { return buf_.size(); }

 private:
  bool write_fd(std::string_view data, std::size_t& written);

  int fd_;
  std::size_t capacity_;
  std::string buf_;
};

}  // namespace orv::evidence
