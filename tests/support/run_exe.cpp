/*
 * Runs a child process with posix_spawn and waits for it. Standard input is fed from a file, and
 * standard output and error are captured into files in a fresh temporary directory, which is
 * removed afterwards. The child's environment is the test's own with opts.env entries set or
 * removed. The result holds the exit code, or 128 plus the signal number, and the captured text.
 */
#include "support/run_exe.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace orv::test {
namespace {

std::string slurp(const std::filesystem::path& p) {
  // Reads the whole file in binary mode so the captured bytes come back unchanged.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ExeRun run_exe(const std::string& exe, const std::vector<std::string>& args, const ExeOptions& opts) {
  namespace fs = std::filesystem;
  // mkdtemp rewrites the X's in place, so the template must be a writable array.
  char tmpl[] = "/tmp/orv-run-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  fs::path in_path = dir / "in", out_path = dir / "out", err_path = dir / "err";
  std::ofstream(in_path, std::ios::binary) << opts.stdin_text;

  // Copies environ into a sorted map so that overrides replace existing entries and nullopt
  // removes them. Entries without = are skipped.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : opts.env) {
    if (v) env[k] = *v; else env.erase(k);
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  // envp and argv point into env_strings and argv_strings, which must stay alive until posix_spawn
  // returns.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{exe};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Descriptors 0, 1 and 2 are opened in the child, so its output goes to the files rather than to
  // the test's own streams.
  posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The _np call is a non-portable glibc extension. An empty cwd keeps the test's working
  // directory.
  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());

  ExeRun run;
  pid_t pid = 0;
  // posix_spawn does not search PATH, so exe must name the file itself.
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // When the spawn fails, exit_code keeps its default of -1 and err holds the reason.
  if (rc != 0) {
    run.err = std::string("spawn failed: ") + std::strerror(rc);
  } else {
    int status = 0;
    // Retries when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 reports 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = slurp(out_path);
    run.err = slurp(err_path);
  }
  // The error_code overload keeps a failed cleanup from throwing.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return run;
}

}  // namespace orv::test
