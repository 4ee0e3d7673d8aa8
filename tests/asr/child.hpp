#pragma once
// A child process with pipes on its standard input and output (tests only): write frames, read
// lines with a deadline, watch it end. Standard error goes to a file, read after the end.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::asr::test {

using namespace std::chrono_literals;

struct ChildOptions {
  // Variables to set (value) or remove (nullopt) on top of the test's own environment.
  std::map<std::string, std::optional<std::string>> env;
  // A file to open as the child's standard output instead of a pipe (for example /dev/full).
  std::string stdout_path;
};

struct ChildExit {
  bool exited = false;  // false: ended by a signal
  int code = -1;        // exit code, or the signal number
};

class Child {
 public:
  Child(const std::string& exe, const std::vector<std::string>& args, const ChildOptions& opts = {});
  ~Child();  // kills a child that is still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes everything to the child's standard input; false on a failed write.
  bool send(const std::string& bytes);
  void close_stdin();
  void close_stdout();

  // The next line of standard output without its line feed; nothing at the end of the output or
  // when the deadline passes.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = 10s);
  // Every remaining line until the end of the output (or the deadline).
  std::vector<std::string> read_lines_to_end(std::chrono::milliseconds timeout = 20s);
  // Whether the output has ended (it may still end later).
  bool output_ended() const { return eof_; }

  // Waits for the end of the process; nothing when the deadline passes.
  std::optional<ChildExit> wait(std::chrono::milliseconds timeout = 10s);
  // The standard error written so far.
  std::string stderr_text() const;

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string err_path_;
  std::string buffer_;
  bool eof_ = false;
  std::optional<ChildExit> exit_;
};

}  // namespace orv::asr::test
