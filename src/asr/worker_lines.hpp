#pragma once
// The JSON lines the worker writes on its standard output: one ready line, result lines, and an
// error line as the very last line when it gives up.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "live/raw_result.hpp"

namespace orv::asr {

inline constexpr std::string_view kLocalEngineName = "sherpa-onnx";
inline constexpr std::string_view kSherpaVersion = "1.13.8";

// Worker exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNativeMissing = 3;
inline constexpr int kExitModelMissing = 4;
inline constexpr int kExitInitFailed = 5;
inline constexpr int kExitCloudKeyMissing = 6;

struct LocalReady {
  double load_ms = 0.0;
  std::int32_t num_threads = 0;
  std::int64_t pid = 0;
  float rule2 = 0.0f;
};
json::Value local_ready_line(const LocalReady& r);

// {"code":…,"error":…}
json::Value error_line(std::string_view code, std::string_view text);
// "加载 {} 失败：{}（应与桌面端可执行文件放在同一目录）"
std::string native_missing_text(std::string_view library, std::string_view loader_error);
json::Value native_missing_line(std::string_view library, std::string_view loader_error);
// "模型文件缺失：{}（目录 {}）" with `missing` and `model_dir`.
json::Value model_missing_line(const std::vector<std::string>& missing, const std::string& model_dir);

// The local engine's result line, keys in the record's declared order, timestamps in their
// shortest single-precision form (0.32, not 0.3199999928474426).
std::string local_result_line(const live::RawResult& r);

// Writes one JSON value as one line on standard output and flushes; failures are ignored (the
// exit code that follows says enough).
void worker_emit_line(const json::Value& line);

// The double whose shortest form has the digits of the float's shortest form (0.32f gives 0.32).
double widen_shortest(float f);

}  // namespace orv::asr
