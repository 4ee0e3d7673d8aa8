/*
 * Runs the devgw executable as a child process for tests. The constructor spawns it with stdout on
 * a pipe. first_line reads that pipe until a full line arrives and takes the port from after its
 * last colon, so it must be called before port(). stop sends a signal and polls for the exit
 * within a deadline, and the destructor kills and reaps whatever is still running.
 */
#include "devgw/devgw_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace orv::devgw::test {

DevgwProcess::DevgwProcess(const std::vector<std::string>& args) {
  int pipe_fds[2];
  // Both ends are close-on-exec, so the child inherits neither; the dup2 below gives the child a
  // stdout copy that is not close-on-exec.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv_strings{ORV_DEVGW_EXE};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into argv_strings, which must stay alive until posix_spawn returns.
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  // A failed spawn sets pid_ to -1, so stop returns nullopt and the destructor sends no signal.
  if (::posix_spawn(&pid_, ORV_DEVGW_EXE, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  out_fd_ = pipe_fds[0];
}

DevgwProcess::~DevgwProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // waitpid is retried on EINTR so the killed child is always reaped and not left as a zombie.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

std::string DevgwProcess::first_line(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  // Returns "" on timeout, poll error, EOF or read error. Bytes after the first newline stay in
  // line_.
  while (line_.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return "";
    pollfd p{out_fd_, POLLIN, 0};
    // The remaining time is passed to poll, so the deadline bounds all reads together rather than
    // each one.
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return "";
    char buf[256];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) return "";
    line_.append(buf, static_cast<std::size_t>(n));
  }
  std::string line = line_.substr(0, line_.find('\n'));
  auto colon = line.rfind(':');
  if (colon != std::string::npos) port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
  return line;
}

// Returns nullopt when nothing runs or the child outlives the deadline; pid_ is then kept, so the
// destructor still kills it.
std::optional<int> DevgwProcess::stop(int signal, std::chrono::milliseconds deadline) {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, signal);
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // A child killed by a signal reports 128 plus the signal number, e.g. SIGKILL (9) gives 137,
      // as shells do.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    // WNOHANG keeps each check from blocking, so the loop can give up at the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling the exit, bounded by the deadline
  }
}

}  // namespace orv::devgw::test
