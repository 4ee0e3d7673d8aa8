#pragma once
// Loading ONNX Runtime and the sherpa-onnx C API library from beside the executable. Both stay
// loaded for the rest of the process: the first successful load is kept and handed out again.

#include <filesystem>
#include <string>
#include <string_view>

#include "asr/sherpa_c_api.hpp"
#include "base/result.hpp"

namespace orv::asr {

inline constexpr std::string_view kOnnxRuntimeLib = "libonnxruntime.so";
inline constexpr std::string_view kSherpaLib = "libsherpa-onnx-c-api.so";

struct NativeLoadError {
  std::string library;  // the file name that failed: kOnnxRuntimeLib or kSherpaLib
  std::string message;  // the loader's own text
};

// The directory of the running executable (links resolved); empty when it cannot be read.
std::filesystem::path executable_dir();

// Loads ONNX Runtime (its symbols global, so the C API library binds to this copy) and then the C
// API library from `dir`, and binds every function. An empty `dir` leaves the search to the
// system loader. The second library is not tried when the first fails.
Result<const SherpaApi*, NativeLoadError> load_sherpa(const std::filesystem::path& dir);

}  // namespace orv::asr
