/*
 * Helpers for the recognizer tests: find the built executable and its folder, check that the
 * sherpa-onnx and ONNX Runtime libraries sit beside it, place a lone copy of the executable in a
 * fresh folder, and generate the test model once per process. ORVANTA_EXE, ORV_TEST_MODEL_DIR and
 * ORV_MAKE_TEST_MODEL come from the build as macros.
 */
#include "asr_test_env.hpp"

#include <filesystem>
#include <mutex>

#include "support/run_exe.hpp"

namespace orv::asr::test {

const std::string& orvanta_exe() {
  static const std::string exe = ORVANTA_EXE;
  return exe;
}

const std::string& orvanta_dir() {
  static const std::string dir = std::filesystem::path(ORVANTA_EXE).parent_path().string();
  return dir;
}

bool sherpa_installed() {
  std::error_code ec;
  // Both libraries must be regular files. A filesystem error counts as not installed.
  return std::filesystem::is_regular_file(std::filesystem::path(orvanta_dir()) / "libsherpa-onnx-c-api.so", ec) &&
         std::filesystem::is_regular_file(std::filesystem::path(orvanta_dir()) / "libonnxruntime.so", ec);
}

std::string place_executable_alone(const std::string& dir, bool with_onnx_runtime) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  // Tries a hard link first. If that fails, it copies the file, and a failed copy throws.
  auto link = [&](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  };
  const fs::path exe = fs::path(dir) / "orvanta";
  link(orvanta_exe(), exe);
  if (with_onnx_runtime) link(fs::path(orvanta_dir()) / "libonnxruntime.so", fs::path(dir) / "libonnxruntime.so");
  return exe.string();
}

const std::string& test_model_dir() {
  // The folder name carries the generator's hash, so an edited generator gets a new model; the
  // generator renames a finished folder into place, so parallel tests never see half a model.
  static std::once_flag once;
  static std::string dir;
  // Runs once per process. If generation fails, `dir` stays empty, and every later call returns
  // empty without trying again.
  std::call_once(once, [] {
    const std::string target = ORV_TEST_MODEL_DIR;
    std::error_code ec;
    // An existing tokens.txt means the model is already in place, so the generator is skipped.
    if (!std::filesystem::is_regular_file(std::filesystem::path(target) / "tokens.txt", ec)) {
      orv::test::ExeRun run = orv::test::run_exe("/usr/bin/python3", {ORV_MAKE_TEST_MODEL, target});
      EXPECT_EQ(run.exit_code, 0) << "the test model generator failed (needs python3-onnx and python3-numpy): "
                                  << run.err;
      if (run.exit_code != 0) return;
    }
    dir = target;
  });
  return dir;
}

}  // namespace orv::asr::test
