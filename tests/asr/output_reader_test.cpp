/*
 * Checks four parts of the worker-output side. classify_worker_line sorts one line into a Ready,
 * Error or Result output, or a Skip or NotUtf8 verdict. LineSplitter cuts a byte stream into
 * lines, handling CRLF and a length limit. read_worker_output reads a pipe to its end.
 * worker_stdout_reader pushes events tagged with a generation onto a live queue. The pipe tests
 * write all bytes and close the write end before reading, so each reader sees end of file and
 * returns.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asr/worker_output_reader.hpp"
#include "json/json.hpp"
#include "live/live_queue.hpp"

namespace {

using orv::asr::classify_worker_line;
using orv::asr::LineVerdict;
using orv::live::RawResult;
using orv::live::WorkerOutput;

const std::string kResult =
    R"({"text":"你好","tokens":["你","好"],"timestamps":[0.0,0.32],"is_endpoint":false,"fed_samples":1024,"seg_fed_samples":512,"decode_ms":1.5})";

// On a mismatch the failure is recorded and an empty RawResult is returned, so the caller's
// comparisons fail cleanly instead of dereferencing null.
RawResult result_of(const std::string& line) {
  LineVerdict v = classify_worker_line(line);
  EXPECT_EQ(v.kind, LineVerdict::Kind::Output) << line;
  const auto* r = std::get_if<WorkerOutput::Result>(&v.output.kind);
  EXPECT_NE(r, nullptr) << line;
  return r != nullptr ? r->result : RawResult{};
}

TEST(OutputReader, ReadyAndErrorLines) {
  {
    // A "ready" key selects Ready whatever its value, and the whole parsed line is kept.
    LineVerdict v = classify_worker_line(R"({"ready":false,"engine":"x"})");
    ASSERT_EQ(v.kind, LineVerdict::Kind::Output);
    const auto& ready = std::get<WorkerOutput::Ready>(v.output.kind);
    EXPECT_EQ(ready.line, orv::json::parse(R"({"ready":false,"engine":"x"})").value());
  }
  // A line with both "error" and "ready" is classified as Ready, not Error.
  EXPECT_TRUE(std::holds_alternative<WorkerOutput::Ready>(classify_worker_line(R"({"error":"e","ready":1})").output.kind));

  struct Case {
    std::string line;
    std::string code;
    std::string message;
  };
  // A code that is not a string falls back to "error", and a message that is not a string becomes
  // empty. Example: {"code":7,"error":3} gives code "error" and an empty message.
  const std::vector<Case> cases = {
      {R"({"code":"model_missing","error":"模型文件缺失","missing":[]})", "model_missing", "模型文件缺失"},
      {R"({"error":"boom"})", "error", "boom"},
      {R"({"code":7,"error":3})", "error", ""},
      {R"({"code":"x","error":null})", "x", ""},
  };
  for (const Case& c : cases) {
    LineVerdict v = classify_worker_line(c.line);
    ASSERT_EQ(v.kind, LineVerdict::Kind::Output) << c.line;
    const auto& e = std::get<WorkerOutput::Error>(v.output.kind);
    EXPECT_EQ(e.code, c.code) << c.line;
    EXPECT_EQ(e.message, c.message) << c.line;
    EXPECT_EQ(e.line, orv::json::parse(c.line).value()) << "the line is kept as it was";
  }
}

TEST(OutputReader, ResultLines) {
  const RawResult r = result_of(kResult);
  // Fields in order: text, tokens, timestamps, is_endpoint, fed_samples, seg_fed_samples,
  // decode_ms.
  EXPECT_EQ(r, (RawResult{"你好", {"你", "好"}, {0.0f, 0.32f}, false, 1024, 512, 1.5}));
  // The cloud engine's sorted keys and widened floats read the same; extra keys are ignored.
  EXPECT_EQ(result_of(R"({"decode_ms":0,"fed_samples":1024,"is_endpoint":false,"seg_fed_samples":512,"text":"你好",)"
                      R"("timestamps":[0,0.3199999928474426],"tokens":["你","好"],"extra":1})")
                .timestamps,
            (std::vector<float>{0.0f, 0.32f}));

  // Each result-shaped line breaks exactly one rule: a null decode_ms, a null timestamp, a count
  // of 1.5 or 1.0 or -1, a non-string token, a non-boolean is_endpoint, a missing seg_fed_samples,
  // or a count of 2^64, one past the uint64 range. The rest are empty, blank, non-JSON,
  // non-object, unknown-key, or followed by trailing text. All of them are skipped rather than
  // reported.
  const std::vector<std::string> skipped = {
      R"({"text":"","tokens":[],"timestamps":[],"is_endpoint":false,"fed_samples":0,"seg_fed_samples":0,"decode_ms":null})",
      R"({"text":"","tokens":[],"timestamps":[null],"is_endpoint":false,"fed_samples":0,"seg_fed_samples":0,"decode_ms":0})",
      R"({"text":"","tokens":[],"timestamps":[],"is_endpoint":false,"fed_samples":1.5,"seg_fed_samples":0,"decode_ms":0})",
      R"({"text":"","tokens":[],"timestamps":[],"is_endpoint":false,"fed_samples":1.0,"seg_fed_samples":0,"decode_ms":0})",
      R"({"text":"","tokens":[],"timestamps":[],"is_endpoint":false,"fed_samples":-1,"seg_fed_samples":0,"decode_ms":0})",
      R"({"text":"","tokens":[1],"timestamps":[],"is_endpoint":false,"fed_samples":0,"seg_fed_samples":0,"decode_ms":0})",
      R"({"text":"","tokens":[],"timestamps":[],"is_endpoint":0,"fed_samples":0,"seg_fed_samples":0,"decode_ms":0})",
      R"({"text":"","tokens":[],"timestamps":[],"is_endpoint":false,"fed_samples":0,"decode_ms":0})",
      R"({"text":"","tokens":[],"timestamps":[],"is_endpoint":false,"fed_samples":18446744073709551616,"seg_fed_samples":0,"decode_ms":0})",
      "", "   ", "not json", "[1,2]", "42", R"({"a":1})", R"({"ready":true} trailing)",
  };
  for (const std::string& line : skipped) {
    EXPECT_EQ(classify_worker_line(line).kind, LineVerdict::Kind::Skip) << line;
  }
  // A line that is not valid UTF-8 gets its own verdict instead of Skip.
  EXPECT_EQ(classify_worker_line("{\"error\":\"\xff\"}").kind, LineVerdict::Kind::NotUtf8);
}

// Feeds `chunks` one after the other and returns the lines the splitter cut.
std::vector<std::string> split(const std::vector<std::string>& chunks, bool finish = true) {
  orv::asr::LineSplitter s;
  std::vector<std::string> lines;
  const orv::asr::LineSplitter::Sink sink = [&](std::string_view l) {
    lines.emplace_back(l);
    return true;
  };
  for (const std::string& c : chunks) s.feed(c, sink);
  // Without finish, a last line that has no '\n' stays held in the splitter.
  if (finish) s.finish(sink);
  return lines;
}

TEST(OutputReader, SplitterTable) {
  // big is exactly kMaxWorkerLineBytes long, the longest line that is kept. Only one CR before an
  // LF is stripped, so "a\r\r\n" gives "a\r", and that CR does not count toward the limit. In
  // "over the limit", big followed by "y\n" makes a line one byte too long. It is dropped up to
  // its '\n', so only "next" survives.
  const std::string big(orv::asr::kMaxWorkerLineBytes, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"plain", {"a\nb\n"}, {"a", "b"}},
      {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
      {"one cr only", {"a\r\r\n"}, {"a\r"}},
      {"inner cr stays", {"a\rb\n"}, {"a\rb"}},
      {"split across reads", {"{\"re", "ady\":", "1}\n"}, {"{\"ready\":1}"}},
      {"cr and lf in different reads", {"a\r", "\n"}, {"a"}},
      {"last line without lf", {"a\nb"}, {"a", "b"}},
      {"empty lines", {"\n\n"}, {"", ""}},
      {"limit exactly", {big + "\n", "next\n"}, {big, "next"}},
      {"limit exactly with crlf", {big + "\r\n"}, {big}},
      {"over the limit", {big, "y\n", "next\n"}, {"next"}},
      {"over the limit without lf", {"a\n", big + "y"}, {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.chunks), c.want) << c.name;
  }
  EXPECT_EQ(split({"a\nb"}, false), std::vector<std::string>{"a"}) << "a partial line waits for more";
}

// The destructor closes only the write end. The read end is handed to the reader under test.
struct Pipe {
  int r = -1;
  int w = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    if (w >= 0) ::close(w);
  }
  // Nothing reads while this writes, so the bytes must fit in the pipe's buffer or the write
  // blocks.
  void write_all(const std::string& bytes) const {
    ASSERT_EQ(::write(w, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_write() {
    ::close(w);
    w = -1;
  }
};

std::vector<WorkerOutput> read_pipe(const std::string& bytes) {
  Pipe p;
  p.write_all(bytes);
  p.close_write();
  std::vector<WorkerOutput> got;
  // Outputs are collected in delivery order; the reader ends the list with Exited when the pipe
  // ends.
  orv::asr::read_worker_output(p.r, [&](WorkerOutput o) { got.push_back(std::move(o)); });
  return got;
}

const WorkerOutput kExited{WorkerOutput::Exited{}};

TEST(OutputReader, ReaderEndsWithExitedAndStopsAtNonUtf8) {
  EXPECT_EQ(read_pipe(""), std::vector<WorkerOutput>{kExited}) << "killed before writing anything";

  // Trace: the CRLF ready line gives Ready and kResult gives Result. "not json" and the empty line
  // are skipped. The final error line without a line feed gives Error, and Exited follows.
  std::vector<WorkerOutput> got = read_pipe("{\"ready\":true}\r\n" + kResult + "\nnot json\n\n{\"error\":\"x\"}");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<WorkerOutput::Ready>(got[0].kind));
  EXPECT_TRUE(std::holds_alternative<WorkerOutput::Result>(got[1].kind));
  EXPECT_TRUE(std::holds_alternative<WorkerOutput::Error>(got[2].kind)) << "the last line needs no line feed";
  EXPECT_EQ(got[3], kExited);

  // The second line is not UTF-8, so reading stops there. The valid result after it is never
  // delivered, but Exited still ends the list.
  got = read_pipe("{\"ready\":true}\n{\"error\":\"\xc3\x28\"}\n" + kResult + "\n");
  ASSERT_EQ(got.size(), 2u) << "nothing after a line that is not UTF-8";
  EXPECT_TRUE(std::holds_alternative<WorkerOutput::Ready>(got[0].kind));
  EXPECT_EQ(got[1], kExited);
}

TEST(OutputReader, ThreadBodyTagsEventsAndClosesThePipe) {
  auto queue = orv::live::live_queue_new();
  Pipe p;
  // The thread copies the queue's shared_ptr and owns the read end; 7 is the generation it stamps
  // on every event.
  std::thread reader(orv::asr::worker_stdout_reader, queue, 7u, p.r);
  p.write_all("{\"ready\":true}\n");
  p.write_all(kResult + "\n");
  p.close_write();
  // join returns only after the reader has seen end of file and pushed Exited. That is why exactly
  // three events are then waiting.
  reader.join();

  std::vector<orv::live::LiveEvent> events;
  while (auto e = orv::live::live_queue_pop(*queue)) events.push_back(std::move(*e));
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) EXPECT_EQ(std::get<orv::live::LiveEvent::Worker>(e.kind).generation, 7u);
  EXPECT_TRUE(std::holds_alternative<WorkerOutput::Ready>(std::get<orv::live::LiveEvent::Worker>(events[0].kind).output.kind));
  EXPECT_EQ(std::get<orv::live::LiveEvent::Worker>(events[2].kind).output, kExited);
  EXPECT_EQ(queue.use_count(), 1) << "the reader released its queue reference";
  EXPECT_EQ(::fcntl(p.r, F_GETFD), -1) << "the reader closed its end of the pipe";
}

}  // namespace
