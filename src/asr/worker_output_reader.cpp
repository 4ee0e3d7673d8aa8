/*
 * Turns the worker's standard output bytes into WorkerOutput values. read_worker_output reads the
 * descriptor in blocks and feeds them to a LineSplitter, whose sink classifies each complete line
 * with classify_worker_line. The sink emits outputs, ignores skipped lines, and stops the whole
 * reading at the first line that is not valid UTF-8. When the data ends or a read fails, the
 * partial last line is flushed, the descriptor is closed and Exited is emitted.
 * worker_stdout_reader wraps this as a thread body that pushes each output into the live queue,
 * tagged with its generation.
 */
#include "asr/worker_output_reader.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "asr/thread_name.hpp"
#include "json/json.hpp"
#include "json/utf8.hpp"

namespace orv::asr {

namespace {

// Negative and fractional numbers fail this test, so a result with such sample counts is not read
// as a result.
bool is_u64(const json::Value& v) { return v.is_number_unsigned(); }

// A result record needs all seven keys with their types; other keys are ignored.
std::optional<live::RawResult> read_raw_result(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  // Presence is checked before indexing, so a record missing a key yields nothing instead of a
  // null member.
  for (const char* key : {"text", "tokens", "timestamps", "is_endpoint", "fed_samples", "seg_fed_samples", "decode_ms"}) {
    if (!v.contains(key)) return std::nullopt;
  }
  const json::Value& text = v["text"];
  const json::Value& tokens = v["tokens"];
  const json::Value& timestamps = v["timestamps"];
  const json::Value& is_endpoint = v["is_endpoint"];
  const json::Value& fed = v["fed_samples"];
  const json::Value& seg = v["seg_fed_samples"];
  const json::Value& decode_ms = v["decode_ms"];
  if (!text.is_string() || !tokens.is_array() || !timestamps.is_array() || !is_endpoint.is_boolean() ||
      !is_u64(fed) || !is_u64(seg) || !decode_ms.is_number()) {
    return std::nullopt;
  }
  live::RawResult r;
  r.text = text.get<std::string>();
  for (const json::Value& t : tokens) {
    if (!t.is_string()) return std::nullopt;
    r.tokens.push_back(t.get<std::string>());
  }
  for (const json::Value& t : timestamps) {
    if (!t.is_number()) return std::nullopt;
    // Each timestamp is narrowed from double to float, so digits beyond single precision are lost.
    r.timestamps.push_back(static_cast<float>(t.get<double>()));
  }
  r.is_endpoint = is_endpoint.get<bool>();
  r.fed_samples = fed.get<std::uint64_t>();
  r.seg_fed_samples = seg.get<std::uint64_t>();
  r.decode_ms = decode_ms.get<double>();
  return r;
}

}  // namespace

bool LineSplitter::feed(std::string_view bytes, const Sink& sink) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    if (!overlong_) {
      // With the 1 MiB limit, a line of 1048576 bytes plus a CR (1048577 in all) is kept, while
      // one byte more marks the line overlong and throws away what was gathered. Later pieces of
      // that line are ignored until its LF arrives.
      if (line_.size() + piece.size() > kMaxWorkerLineBytes + 1) {  // +1: room for a CR before the LF
        overlong_ = true;
        line_.clear();
      } else {
        line_.append(piece);
      }
    }
    // Without an LF the partial line stays in line_ for the next feed or for finish.
    if (lf == std::string_view::npos) return true;
    bytes.remove_prefix(lf + 1);

    // The state is reset before the sink runs, so the next line starts clean even when the sink
    // stops the splitting.
    const bool skip = overlong_;
    overlong_ = false;
    std::string line = std::move(line_);
    line_.clear();
    if (skip) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // After the CR is dropped, a line still over the limit (limit+1 bytes with no CR) is skipped.
    if (line.size() > kMaxWorkerLineBytes) continue;
    if (!sink(line)) return false;
  }
  return true;
}

bool LineSplitter::finish(const Sink& sink) {
  const bool skip = overlong_;
  overlong_ = false;
  std::string line = std::move(line_);
  line_.clear();
  // Data that ends with an LF leaves an empty remainder, which produces no extra line.
  if (skip || line.empty() || line.size() > kMaxWorkerLineBytes) return true;
  return sink(line);
}

LineVerdict classify_worker_line(std::string_view line) {
  LineVerdict verdict;
  if (!json::is_valid_utf8(line)) {
    verdict.kind = LineVerdict::Kind::NotUtf8;
    return verdict;
  }
  const std::optional<json::Value> parsed = json::parse(line);
  // Text that does not parse as JSON keeps the default Skip verdict.
  if (!parsed) return verdict;
  const json::Value& v = *parsed;
  // The ready test comes first, so an object that has both "ready" and "error" counts as Ready.
  if (v.is_object() && v.contains("ready")) {
    verdict.kind = LineVerdict::Kind::Output;
    verdict.output.kind = live::WorkerOutput::Ready{v};
    return verdict;
  }
  if (v.is_object() && v.contains("error")) {
    const auto code = v.find("code");
    const json::Value& error = v["error"];
    live::WorkerOutput::Error e;
    // The code falls back to "error" when it is missing or not a string. The message becomes empty
    // when "error" is not a string.
    e.code = (code != v.end() && code->is_string()) ? code->get<std::string>() : std::string("error");
    e.message = error.is_string() ? error.get<std::string>() : std::string();
    e.line = v;
    verdict.kind = LineVerdict::Kind::Output;
    verdict.output.kind = std::move(e);
    return verdict;
  }
  // Anything that is not a complete, well-typed result record stays Skip.
  if (std::optional<live::RawResult> r = read_raw_result(v)) {
    verdict.kind = LineVerdict::Kind::Output;
    verdict.output.kind = live::WorkerOutput::Result{std::move(*r)};
  }
  return verdict;
}

void read_worker_output(int fd, const std::function<void(live::WorkerOutput)>& emit) {
  LineSplitter splitter;
  const LineSplitter::Sink sink = [&](std::string_view line) {
    LineVerdict verdict = classify_worker_line(line);
    // Returning false makes feed return false, which ends the read loop without calling finish.
    if (verdict.kind == LineVerdict::Kind::NotUtf8) return false;
    if (verdict.kind == LineVerdict::Kind::Output) emit(std::move(verdict.output));
    return true;
  };
  std::array<char, kReadBufferBytes> buf{};
  bool going = true;
  while (going) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      going = splitter.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)), sink);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The end of the data, a broken pipe or any other read failure ends the reading.
      splitter.finish(sink);
      going = false;
    }
  }
  ::close(fd);
  // Exited is emitted after the close, whichever way the reading ended.
  emit(live::WorkerOutput{live::WorkerOutput::Exited{}});
}

void worker_stdout_reader(std::shared_ptr<live::LiveQueue> queue, std::uint64_t generation, int fd) {
  name_this_thread("asr-worker-stdout");
  read_worker_output(fd, [&](live::WorkerOutput output) {
    live::live_queue_push(*queue, live::LiveEvent{live::LiveEvent::Worker{generation, std::move(output)}});
  });
  // The queue reference is released only after Exited has been pushed.
  live::live_queue_release(queue);
}

}  // namespace orv::asr
