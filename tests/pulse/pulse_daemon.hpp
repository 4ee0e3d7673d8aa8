/*
 * Starts pulseaudio inside a fresh temporary directory that serves as its home, runtime and state
 * path, and puts its unix socket at `native` in that directory. `Child` wraps posix_spawn: it
 * builds the environment, points stdin at a file or /dev/null, appends stdout and stderr to a log,
 * and kills and reaps the process on destruction. `PulseDaemon::start` chains `mkdtemp`, the spawn
 * and a readiness poll; any failure returns null and destroys the half-built daemon. The
 * destructor stops the daemon before deleting the directory that holds its socket and logs.
 */
#pragma once
// A private PulseAudio daemon for one test: its own runtime directory and socket, no autospawn,
// two null sinks "s1" and "s2". Clients reach it through server() (ours) or client_env() (pactl,
// pacat). Torn down by the destructor.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/pulse_loopback.hpp"
#include "support/run_exe.hpp"

extern char** environ;

namespace orv::pulse_test {

// The full path of a program on PATH, or empty.
inline std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Without PATH, only /usr/bin and /bin are searched.
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // `<=` lets the last segment, which has no trailing colon, be tried. For "/usr/bin:/bin",
  // "/usr/bin" is tried, then "/bin" ending at size 13; start then becomes 14 and the loop stops.
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path p = std::filesystem::path(dirs.substr(start, end - start)) / name;
    // The first executable hit in PATH order wins.
    if (access(p.c_str(), X_OK) == 0) return p.string();
    start = end + 1;
  }
  return {};
}

// A child started with argv and an environment built from ours plus overrides.
class Child {
 public:
  Child() = default;
  Child(const std::string& exe, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env_over, const std::string& stdin_path,
        const std::string& log_path) {
    std::map<std::string, std::string> env;
    // Entries without '=' are dropped, and a repeated key keeps its last value. The map also sorts
    // the child's environment by key.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      const auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Overrides replace inherited values of the same name.
    for (const auto& [k, v] : env_over) env[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // `envp` points into `env_strings`, so that vector must stay unchanged and alive until
    // `posix_spawn` returns.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{exe};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The open on fd 1 comes before this dup, so stderr shares the log file's append-mode
    // descriptor.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // A nonzero return leaves `pid_` at -1, so `started()` is false and `stop` does nothing.
    if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  Child& operator=(Child&& o) noexcept {
    // Swapping hands this object's old process to `o`, which kills it when `o` is destroyed.
    std::swap(pid_, o.pid_);
    return *this;
  }
  ~Child() { stop(SIGKILL); }

  bool started() const { return pid_ > 0; }
  // Signals the child and reaps it.
  void stop(int sig = SIGTERM) {
    // A Child that was never started, or was already stopped, is left alone, so a later destructor
    // call does nothing.
    if (pid_ <= 0) return;
    kill(pid_, sig);
    int status = 0;
    // Retries only on EINTR and blocks until the child has exited.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class PulseDaemon {
 public:
  // Starts the daemon and waits (at most 10 s) until it answers; `why` says what went wrong.
  static std::unique_ptr<PulseDaemon> start(std::string& why) {
    const std::string exe = find_program("pulseaudio");
    if (exe.empty()) {
      why = "pulseaudio is not installed";
      return nullptr;
    }
    // The constructor is private, so `make_unique` cannot reach it.
    auto d = std::unique_ptr<PulseDaemon>(new PulseDaemon());
    // `mkdtemp` rewrites the X's in place, so `tmpl` ends up holding the created path.
    char tmpl[] = "/tmp/orv-pulse-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      why = "mkdtemp failed";
      return nullptr;
    }
    d->dir_ = tmpl;
    d->server_ = "unix:" + d->dir_ + "/native";
    // The socket path here must match `server_` above, or clients would connect to nothing.
    d->daemon_ = Child(exe,
                       {"--daemonize=no", "--exit-idle-time=-1", "--disable-shm", "-n", "--system=no",
                        "--use-pid-file=no", "--log-target=stderr",
                        "--load=module-native-protocol-unix socket=" + d->dir_ + "/native auth-anonymous=1",
                        "--load=module-null-sink sink_name=s1",
                        "--load=module-null-sink sink_name=s2"},
                       d->daemon_env(), "", d->dir_ + "/daemon.log");
    if (!d->daemon_.started()) {
      why = "could not start pulseaudio";
      return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    platform::PulseLoopback probe(d->server_);
    // Readiness means the probe reports "s1", the first loaded null sink, as the default. At 20 ms
    // per poll, the 10 s deadline allows about 500 tries.
    while (probe.default_device_id() != std::optional<std::string>("s1")) {
      if (std::chrono::steady_clock::now() > deadline) {
        why = "pulseaudio did not come up; see " + d->dir_ + "/daemon.log";
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return d;
  }

  ~PulseDaemon() {
    daemon_.stop(SIGTERM);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  const std::string& server() const { return server_; }
  const std::string& dir() const { return dir_; }
  // Ends the daemon at once, as a crash would.
  void kill_now() { daemon_.stop(SIGKILL); }

  // Every value is set. `play` relies on this when it dereferences them.
  std::map<std::string, std::optional<std::string>> client_env() const {
    return {{"PULSE_SERVER", server_}, {"HOME", dir_}, {"XDG_RUNTIME_DIR", dir_}, {"PULSE_RUNTIME_PATH", dir_}};
  }

  // Runs pactl against this daemon.
  test::ExeRun pactl(const std::vector<std::string>& args) const {
    test::ExeOptions opts;
    opts.env = client_env();
    return test::run_exe(find_program("pactl"), args, opts);
  }

  // Plays a raw float32le file into `sink` with pacat, in the background.
  Child play(const std::string& sink, const std::string& raw_path, int rate, int channels) const {
    std::map<std::string, std::string> env;
    for (const auto& [k, v] : client_env()) env[k] = *v;
    return Child(find_program("pacat"),
                 {"--playback", "--raw", "--device=" + sink, "--format=float32le", "--rate=" + std::to_string(rate),
                  "--channels=" + std::to_string(channels), "--latency-msec=50"},
                 env, raw_path, dir_ + "/pacat.log");
  }

 private:
  PulseDaemon() = default;
  // Unlike `client_env`, this adds a state path and no PULSE_SERVER.
  std::map<std::string, std::string> daemon_env() const {
    return {{"HOME", dir_}, {"XDG_RUNTIME_DIR", dir_}, {"PULSE_RUNTIME_PATH", dir_}, {"PULSE_STATE_PATH", dir_}};
  }

  std::string dir_;
  std::string server_;
  Child daemon_;
};

}  // namespace orv::pulse_test
