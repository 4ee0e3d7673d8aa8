/*
 * Starts a program with posix_spawn and connects its standard streams. Standard input is a pipe.
 * Standard output is either a pipe or a file that already exists. Standard error goes to a
 * temporary file. The constructor keeps the parent's pipe ends in in_ and out_ and the process id
 * in pid_. send writes to in_. read_line and read_lines_to_end read out_ through buffer_ and eof_.
 * wait reaps the process once and stores the result in exit_. stderr_text rereads the error file.
 * The destructor closes both pipes, kills and reaps a child that wait never reported, and deletes
 * the error file.
 */
#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace orv::asr::test {

namespace {

using Clock = std::chrono::steady_clock;

// Builds the child's environment as "KEY=VALUE" strings. The parent's environ is copied into a
// map, so a repeated key keeps its last value and the result comes out sorted by key. Each
// override then replaces a value, or removes the key when it is nullopt. Example: parent {A=1,
// B=2} with overrides {B: nullopt, C: "3"} gives {"A=1", "C=3"}.
std::vector<std::string> child_env(const std::map<std::string, std::optional<std::string>>& overrides) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    const auto eq = kv.find('=');
    // Entries without '=' are dropped. Only the first '=' splits, so "X=a=b" keeps the value
    // "a=b".
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : overrides) {
    if (v) env[k] = *v; else env.erase(k);
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// Clamps to 0 once the deadline has passed, so poll gets a zero timeout instead of a negative one,
// which would wait forever.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// Any failure before the spawn returns early with pid_ still -1, so started() is false. Every
// descriptor is made with O_CLOEXEC so the parent's ends do not reach the child. The dup2 actions
// put copies without that flag at 0, 1 and 2.
Child::Child(const std::string& exe, const std::vector<std::string>& args, const ChildOptions& opts) {
  // A write to a child that has gone must fail, not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return;
  // The output pipe is made only when no stdout_path is given. Otherwise out_pipe stays {-1, -1},
  // out_ ends as -1, and read_line returns nothing at once.
  if (opts.stdout_path.empty() && pipe2(out_pipe, O_CLOEXEC) != 0) return;
  char tmpl[] = "/tmp/orv-child-err-XXXXXX";
  // mkostemp rewrites the XXXXXX in place, so tmpl then holds the real path. err_path_ keeps it
  // for stderr_text and for the unlink in the destructor.
  const int err_fd = mkostemp(tmpl, O_CLOEXEC);
  if (err_fd < 0) return;
  err_path_ = tmpl;

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  if (opts.stdout_path.empty()) {
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  } else {
    // The file is opened without O_CREAT or O_TRUNC, so it must already exist. With /dev/full,
    // every write to standard output fails.
    posix_spawn_file_actions_addopen(&fa, 1, opts.stdout_path.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, err_fd, 2);

  // argv[0] is exe itself, followed by args. The char* vectors point into argv_strings and
  // env_strings, so those strings must live until posix_spawn returns.
  std::vector<std::string> argv_strings{exe};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = child_env(opts.env);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // The child starts with SIGPIPE at its default, as a real parent would leave it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // The default-signal set takes effect only together with the POSIX_SPAWN_SETSIGDEF flag set just
  // below.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  // posix_spawn reports failure through its return value, not errno.
  const int rc = posix_spawn(&pid_, exe.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in_pipe[0]);
  ::close(err_fd);
  // The parent must drop its copy of the output pipe's write end. Otherwise read never returns end
  // of file after the child exits, and read_line waits out its deadline.
  if (opts.stdout_path.empty()) ::close(out_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  // On a failed spawn pid_ is forced back to -1. in_ and out_ still hold open pipe ends, which the
  // destructor closes.
  if (rc != 0) pid_ = -1;
}

// Stdin is closed first, so a child that reads to the end of its input can notice. A child not
// already reaped by wait then gets SIGKILL and is reaped, with waitpid retried on EINTR, so no
// zombie is left behind.
Child::~Child() {
  close_stdin();
  close_stdout();
  if (pid_ > 0 && !exit_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!err_path_.empty()) ::unlink(err_path_.c_str());
}

// Loops because write may accept fewer bytes than asked; EINTR retries the write. A zero return or
// any other error gives false. That includes EPIPE from a child that closed its input, since
// SIGPIPE is ignored, and EBADF after close_stdin.
bool Child::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

void Child::close_stdin() {
  // Setting -1 makes a second call, or the destructor, a no-op instead of closing the same number
  // twice.
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void Child::close_stdout() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

// A complete line already in buffer_ is returned before reading more, so several lines from one
// read come back one per call. Otherwise the call polls out_ for the time left and appends up to
// 4096 bytes. Timeouts and poll errors return nullopt and keep buffer_ for the next call. After
// eof_ is set, bytes after the last '\n' stay in buffer_ and are never returned.
std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      return line;
    }
    if (eof_ || out_ < 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    // An interrupted poll restarts with the remaining time computed afresh.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n > 0) {
      buffer_.append(buf, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      // A read returning 0 (writer gone) or failing with anything but EINTR marks the end of
      // output for good.
      eof_ = true;
    }
  }
}

// All reads share one deadline, and each read_line gets only the time left. The loop stops at the
// first nullopt, so the returned list does not show whether the output ended or time ran out;
// output_ended does.
std::vector<std::string> Child::read_lines_to_end(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<std::string> lines;
  while (Clock::now() < deadline) {
    std::optional<std::string> line = read_line(std::chrono::milliseconds(remaining_ms(deadline)));
    if (!line) break;
    lines.push_back(std::move(*line));
  }
  return lines;
}

std::optional<ChildExit> Child::wait(std::chrono::milliseconds timeout) {
  // A recorded exit is returned again without calling waitpid, because a process can be reaped
  // only once.
  if (exit_) return exit_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child is still running, so the loop polls every 5 ms instead of
    // blocking past the deadline.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Without WUNTRACED only exits and deaths by signal are reported. A child killed by SIGKILL
      // is recorded as {false, 9}.
      exit_ = WIFEXITED(status) ? ChildExit{true, WEXITSTATUS(status)} : ChildExit{false, WTERMSIG(status)};
      return exit_;
    }
    // Errors other than EINTR, such as ECHILD, give nullopt and record nothing.
    if (r < 0 && errno != EINTR) return std::nullopt;
    // The deadline is checked after one waitpid, so even a zero timeout reports a child that has
    // already ended.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);  // polling the exit status, not a timed assertion
  }
}

std::string Child::stderr_text() const {
  // The file is reopened on every call, so the result includes everything written up to now. With
  // no err_path_ the stream fails to open and the result is empty.
  std::ifstream in(err_path_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace orv::asr::test
