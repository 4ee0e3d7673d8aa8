#pragma once
// The parent's side of the worker's standard output: split it into lines, classify each line as a
// WorkerOutput, and push them into the live adapter's queue, ending with Exited.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "live/live_queue.hpp"
#include "live/worker_output.hpp"

namespace orv::asr {

inline constexpr std::size_t kReadBufferBytes = 8192;
// A longer line is skipped like an unparsable one, so a runaway worker cannot fill our memory.
inline constexpr std::size_t kMaxWorkerLineBytes = std::size_t{1} << 20;

// Cuts a byte stream into lines at each line feed, dropping one carriage return directly before
// it. Lines over kMaxWorkerLineBytes are dropped whole.
class LineSplitter {
 public:
  using Sink = std::function<bool(std::string_view line)>;  // false stops the splitting

  // Returns false when the sink asked to stop.
  bool feed(std::string_view bytes, const Sink& sink);
  // The bytes after the last line feed, if any, as the last line.
  bool finish(const Sink& sink);

 private:
  std::string line_;
  bool overlong_ = false;
};

// What one line means to the reader.
struct LineVerdict {
  enum class Kind { Output, Skip, NotUtf8 } kind = Kind::Skip;
  live::WorkerOutput output;
};
LineVerdict classify_worker_line(std::string_view line);

// Reads `fd` to its end, emitting one output per meaningful line and Exited last; closes `fd`.
void read_worker_output(int fd, const std::function<void(live::WorkerOutput)>& emit);

// The body of the thread "asr-worker-stdout": every output goes into `queue` tagged with
// `generation`. Owns `fd` and the queue reference and releases both at the end.
void worker_stdout_reader(std::shared_ptr<live::LiveQueue> queue, std::uint64_t generation, int fd);

}  // namespace orv::asr
