#pragma once
// Runs an executable to completion with a chosen environment and collects its output (tests only).

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

struct ExeRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

struct ExeOptions {
  // Variables to set (value) or remove (nullopt) on top of the test's own environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string cwd;        // empty: the test's working directory
  std::string stdin_text; // fed to the child's standard input
};

ExeRun run_exe(const std::string& exe, const std::vector<std::string>& args, const ExeOptions& opts = {});

}  // namespace orv::test
