/*
 * Builds the JSON lines the worker writes to standard output: the ready announcement, error lines
 * with a code and a user-facing text, and one line per recognition result. worker_emit_line
 * serializes a value and writes and flushes it as a single line. local_result_line instead returns
 * the serialized text for its caller to write.
 */
#include "asr/worker_lines.hpp"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>

#include "asr/engine_choice.hpp"
#include "asr/line_writer.hpp"

namespace orv::asr {

json::Value local_ready_line(const LocalReady& r) {
  json::Value v = json::Value::object();
  v["engine"] = kLocalEngineName;
  v["load_ms"] = r.load_ms;
  v["model"] = kLocalModelName;
  v["num_threads"] = r.num_threads;
  v["pid"] = r.pid;
  v["ready"] = true;
  v["rule2"] = static_cast<double>(r.rule2);
  v["version"] = kSherpaVersion;
  return v;
}

// Each error line carries a machine-readable code beside the text; callers add further fields to
// the returned object.
json::Value error_line(std::string_view code, std::string_view text) {
  json::Value v = json::Value::object();
  v["code"] = code;
  v["error"] = text;
  return v;
}

std::string native_missing_text(std::string_view library, std::string_view loader_error) {
  std::string text = "加载 ";
  text += library;
  text += " 失败：";
  text += loader_error;
  text += "（应与桌面端可执行文件放在同一目录）";
  return text;
}

json::Value native_missing_line(std::string_view library, std::string_view loader_error) {
  return error_line("native_missing", native_missing_text(library, loader_error));
}

json::Value model_missing_line(const std::vector<std::string>& missing, const std::string& model_dir) {
  std::string names;
  for (const std::string& m : missing) {
    if (!names.empty()) names += ", ";
    names += m;
  }
  // The missing names appear twice: joined with ", " inside the text, and as an array under
  // "missing".
  json::Value v = error_line("model_missing", "模型文件缺失：" + names + "（目录 " + model_dir + "）");
  v["missing"] = missing;
  v["model_dir"] = model_dir;
  return v;
}

void worker_emit_line(const json::Value& line) {
  // Makes a new writer on standard output for each call; a failed write skips the flush, and
  // neither failure is reported.
  LineWriter out(STDOUT_FILENO);
  (void)(out.write_line(json::write(line)) && out.flush());
}

// Returns the double whose value is the float's shortest decimal form, so a float 0.1 serializes
// as 0.1 rather than 0.10000000149011612; if to_chars fails, the plain widening is kept.
double widen_shortest(float f) {
  // Infinity and NaN skip the text round trip and are simply widened.
  if (!std::isfinite(f)) return static_cast<double>(f);
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), f);
  double d = static_cast<double>(f);
  if (ec == std::errc()) std::from_chars(buf.data(), end, d);
  return d;
}

std::string local_result_line(const live::RawResult& r) {
  json::Record timestamps = json::Record::array();
  // Timestamps go through widen_shortest so the JSON shows them as short decimals.
  for (float t : r.timestamps) timestamps.push_back(widen_shortest(t));
  json::Record line = json::Record::object();
  line["text"] = r.text;
  line["tokens"] = r.tokens;
  line["timestamps"] = std::move(timestamps);
  line["is_endpoint"] = r.is_endpoint;
  line["fed_samples"] = r.fed_samples;
  line["seg_fed_samples"] = r.seg_fed_samples;
  line["decode_ms"] = r.decode_ms;
  return json::write(line);
}

}  // namespace orv::asr
