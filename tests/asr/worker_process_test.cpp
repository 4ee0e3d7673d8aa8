/*
 * Runs the built executable in its --asr-worker mode as a child process and checks the line
 * protocol it speaks. Its first line is either a ready JSON object or an error object with a code,
 * followed by a matching exit status. After that it writes one result line per batch of audio
 * frames read from stdin; "R" resets and "Q" or end of input quits. Frames are encoded with
 * append_samples_frame and written with Child::send, and answers come back through read_line and
 * are parsed into json::Value. Each test starts its own worker with the listed variables scrubbed,
 * and the fixture's SetUp runs ORV_REQUIRE_SHERPA before every test.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "asr/worker_frames.hpp"
#include "asr_test_env.hpp"
#include "child.hpp"
#include "json/json.hpp"
#include "wav_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using orv::asr::test::Child;
using orv::asr::test::ChildExit;
using orv::asr::test::ChildOptions;
using orv::json::Value;

// The worker's environment without anything from the developer's shell that would change it.
ChildOptions clean_env() {
  ChildOptions o;
  // Every key set to nullopt here can still be given a value per test, as the crash and cloud
  // tests do by assigning opts.env afterwards.
  for (const char* name : {"DESKTOP_ASR_ENGINE", "ASR_WORKER_CRASH_AFTER", "DESKTOP_ASR_CLOUD_KEY", "ALIYUN_KEY",
                           "DASHSCOPE_API_KEY", "DESKTOP_ASR_CLOUD_MODEL", "DESKTOP_ASR_CLOUD_URL"}) {
    o.env[name] = std::nullopt;
  }
  return o;
}

// Encodes one samples frame for the worker's stdin. An empty vector still yields a frame, which
// ResetZeroSamplesAndResetsAlone relies on.
std::string frame(const std::vector<float>& samples) {
  std::string out;
  orv::asr::append_samples_frame(out, samples);
  return out;
}

// Chunks of a tone then silence, 512 samples each.
std::vector<std::string> chunk_frames(double tone_s, double silence_s) {
  const std::vector<float> x = orv::asr::test::tone_then_silence(16000, tone_s, silence_s);
  std::vector<std::string> frames;
  // For 0.5 s and 2.5 s at 16000 Hz that is 48000 samples. The condition keeps only whole chunks,
  // 93 of them, and drops the trailing 384 samples.
  for (std::size_t pos = 0; pos + 512 <= x.size(); pos += 512) {
    frames.push_back(frame(std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(pos),
                                              x.begin() + static_cast<std::ptrdiff_t>(pos + 512))));
  }
  return frames;
}

Value parse(const std::optional<std::string>& line) {
  EXPECT_TRUE(line.has_value()) << "no line";
  // Records the failure but still returns an empty Value. One bad line therefore fails the check
  // without stopping the test, and callers see null fields.
  if (!line) return Value();
  auto v = orv::json::parse(*line);
  EXPECT_TRUE(v.has_value()) << *line;
  return v.value_or(Value());
}

class Worker : public ::testing::Test {
 protected:
  void SetUp() override { ORV_REQUIRE_SHERPA(); }

  // Each call starts a separate process, with the scrubbed environment by default. A failed start
  // is recorded, but the Child is still returned.
  static std::unique_ptr<Child> start(std::vector<std::string> args, ChildOptions opts = clean_env()) {
    auto c = std::make_unique<Child>(orv::asr::test::orvanta_exe(), args, opts);
    EXPECT_TRUE(c->started());
    return c;
  }
  static std::vector<std::string> model_args() { return {"--asr-worker", orv::asr::test::test_model_dir()}; }

  // Sends one frame and waits for the result line it causes.
  static Value exchange(Child& c, const std::string& f) {
    EXPECT_TRUE(c.send(f));
    // This relies on the worker answering a lone frame with exactly one line. Resets give no line,
    // so they go through send directly rather than through here.
    return parse(c.read_line());
  }
};

TEST_F(Worker, ReadyLineComesFirstAndDescribesTheEngine) {
  auto c = start(model_args());
  const Value ready = parse(c->read_line());
  EXPECT_EQ(ready["ready"], true);
  EXPECT_EQ(ready["engine"], "sherpa-onnx");
  EXPECT_EQ(ready["model"], "sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20");
  EXPECT_EQ(ready["num_threads"], 2);
  EXPECT_EQ(ready["pid"], c->pid());
  EXPECT_EQ(ready["version"], "1.13.8");
  EXPECT_TRUE(ready["load_ms"].is_number_float());
  // rule2 is a float widened to double, so the expected value is 1.2f converted, not the double
  // literal 1.2.
  EXPECT_EQ(ready["rule2"].get<double>(), static_cast<double>(1.2f));
  // Q quits without another line, and the worker must then exit normally with status 0.
  EXPECT_TRUE(c->send("Q"));
  EXPECT_TRUE(c->read_lines_to_end().empty());
  const auto exit = c->wait();
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 0);
}

TEST_F(Worker, ArgumentsAreParsedStrictly) {
  struct Case {
    std::vector<std::string> extra;
    std::string rule2;  // as written in the ready line
    int threads;
  };
  // Each case adds a rule2 value and a thread count after the model directory. "abc", "2.5" and "
  // 4" are refused, so the defaults 1.2 and 2 apply. 0.1 is accepted and printed from float
  // precision as 0.10000000149011612.
  const std::vector<Case> cases = {
      {{"0.1", "1"}, "0.10000000149011612", 1},
      {{"abc", "2.5"}, "1.2000000476837158", 2},
      {{"0.5", " 4"}, "0.5", 2},
  };
  for (const Case& cs : cases) {
    std::vector<std::string> args = model_args();
    args.insert(args.end(), cs.extra.begin(), cs.extra.end());
    auto c = start(args);
    const std::optional<std::string> line = c->read_line();
    ASSERT_TRUE(line);
    // rule2 is matched as raw text because a parsed double would hide how the worker printed it.
    // The trailing comma stops a longer number from matching.
    EXPECT_NE(line->find("\"rule2\":" + cs.rule2 + ","), std::string::npos) << *line;
    EXPECT_EQ(parse(line)["num_threads"], cs.threads) << *line;
    c->close_stdin();
    EXPECT_EQ(c->wait()->code, 0) << "the end of input counts as Quit";
  }
}

TEST_F(Worker, ToneThenSilenceGivesTextThenAnEndpoint) {
  auto c = start(model_args());
  parse(c->read_line());
  std::vector<Value> results;
  // exchange sends one frame and waits, so each result line pairs with exactly one frame.
  for (const std::string& f : chunk_frames(0.5, 2.5)) results.push_back(exchange(*c, f));
  ASSERT_EQ(results.size(), 93u);

  std::optional<std::size_t> end;
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i]["fed_samples"], 512u * (i + 1)) << "one line per frame, counted over all frames";
    // end keeps the first line flagged as an endpoint; later endpoints are ignored.
    if (!end && results[i]["is_endpoint"] == true) end = i;
  }
  ASSERT_TRUE(end);
  // The first six bytes hold the two expected characters, each three bytes long in UTF-8.
  EXPECT_EQ(results[*end]["text"].get<std::string>().substr(0, 6), "你好");
  // The endpoint line reads 0 for the segment counter. The next line's counter equals the
  // endpoint's total fed count, so a new segment starts where the endpoint fell, and its text is
  // empty.
  EXPECT_EQ(results[*end]["seg_fed_samples"], 0u);
  EXPECT_EQ(results[*end + 1]["seg_fed_samples"], results[*end]["fed_samples"]);
  EXPECT_EQ(results[*end + 1]["text"], "");
  // On every line the segment count never runs ahead of the total count.
  for (const Value& r : results) EXPECT_LE(r["seg_fed_samples"].get<std::uint64_t>(), r["fed_samples"].get<std::uint64_t>());
  c->close_stdin();
  EXPECT_EQ(c->wait()->code, 0);
}

TEST_F(Worker, ResetZeroSamplesAndResetsAlone) {
  auto c = start(model_args());
  parse(c->read_line());
  // Tone alone for 0.6 s is 9600 samples, or 18 whole frames, which is enough to produce text.
  const std::vector<std::string> tone = chunk_frames(0.6, 0.0);
  Value last;
  for (const std::string& f : tone) last = exchange(*c, f);
  EXPECT_FALSE(last["text"].get<std::string>().empty());
  const std::uint64_t fed = last["fed_samples"];

  // An empty frame leaves the total unchanged but still earns a result line.
  const Value zero = exchange(*c, frame({}));
  EXPECT_EQ(zero["fed_samples"], fed) << "an empty frame is fed and answered";

  // Resets alone give no line: the next line is the answer to the frame after them.
  ASSERT_TRUE(c->send("RR"));
  // The segment start equals the count at the resets, so it restarted there. fed_samples keeps
  // counting across resets and reaches fed + 512.
  const Value after = exchange(*c, frame(std::vector<float>(512, 0.0f)));
  EXPECT_EQ(after["seg_fed_samples"], fed);
  EXPECT_EQ(after["fed_samples"], fed + 512);
  EXPECT_EQ(after["text"], "");
  ASSERT_TRUE(c->send("Q"));
  EXPECT_TRUE(c->read_lines_to_end().empty());
  EXPECT_EQ(c->wait()->code, 0);
}

TEST_F(Worker, FramesSentBeforeTheReadyLineWaitInThePipe) {
  auto c = start(model_args());
  // The frame and Q go out in one send before the worker has loaded its model, so they wait in the
  // pipe until the reader starts.
  ASSERT_TRUE(c->send(frame(std::vector<float>(512, 0.0f)) + "Q"));
  const Value ready = parse(c->read_line());
  EXPECT_EQ(ready["ready"], true) << "the ready line is still the first";
  // The frame and Q may arrive as one batch (no line) or two (one line).
  EXPECT_LE(c->read_lines_to_end().size(), 1u);
  EXPECT_EQ(c->wait()->code, 0);
}

TEST_F(Worker, CrashInjectionEndsTheProcessAbnormally) {
  ChildOptions opts = clean_env();
  opts.env["ASR_WORKER_CRASH_AFTER"] = "3";
  auto c = start(model_args(), opts);
  parse(c->read_line());
  // One-sample frames keep the counts small: the first two are answered with fed_samples 1 and 2.
  EXPECT_EQ(exchange(*c, frame({0.0f}))["fed_samples"], 1u);
  EXPECT_EQ(exchange(*c, frame({0.0f}))["fed_samples"], 2u);
  c->send(frame({0.0f}));
  EXPECT_TRUE(c->read_lines_to_end().empty()) << "no line for the batch that held the third";
  const auto exit = c->wait();
  ASSERT_TRUE(exit);
  // When exited is false the child ended by a signal, and code then holds the signal number.
  EXPECT_FALSE(exit->exited);
  EXPECT_EQ(exit->code, SIGABRT);
  // stderr must carry the fixed injection message, which includes the variable and its value.
  EXPECT_NE(c->stderr_text().find("ASR_WORKER_CRASH_AFTER=3：按调试注入主动崩溃\n"), std::string::npos) << c->stderr_text();

  // "0" and " 3" must never crash: four frames are answered in order and the worker exits 0. The
  // leading space shows the value is not trimmed.
  for (const char* never : {"0", " 3"}) {
    opts.env["ASR_WORKER_CRASH_AFTER"] = never;
    auto d = start(model_args(), opts);
    parse(d->read_line());
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(exchange(*d, frame({0.0f}))["fed_samples"], static_cast<unsigned>(i)) << never;
    d->close_stdin();
    EXPECT_EQ(d->wait()->code, 0) << never;
  }
}

TEST_F(Worker, ClosedOutputEndsTheWorkerInOrder) {
  auto c = start(model_args());
  parse(c->read_line());
  // Closing the parent's end of the worker's stdout makes the worker's next write fail.
  c->close_stdout();
  // A one-sample frame forces a result write into the closed pipe.
  ASSERT_TRUE(c->send(frame({0.0f})));
  const auto exit = c->wait();
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->exited) << "the failed write is an error value, not SIGPIPE";
  EXPECT_EQ(exit->code, 0);
}

TEST_F(Worker, StdinReaderThreadIsNamed) {
  auto c = start(model_args());
  parse(c->read_line());
  // The reader starts right after the ready line; one answered frame proves it runs.
  exchange(*c, frame({0.0f}));
  std::vector<std::string> names;
  // Linux-only: reads the comm file of each thread listed under /proc/<pid>/task.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(c->pid()) + "/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "asr-worker-stdi"), names.end()) << "cut to 15 bytes by Linux";
}

TEST_F(Worker, MissingModelFiles) {
  // The pid in the name keeps concurrent test runs apart.
  const fs::path dir = fs::temp_directory_path() / ("orv-model-" + std::to_string(::getpid()));
  fs::create_directories(dir / "tokens.txt");  // a directory does not count
  // The decoder file is present, so it is left out of the missing list. Only the encoder, joiner
  // and tokens entries are expected, in that order.
  std::ofstream(dir / "decoder-epoch-99-avg-1.onnx") << "x";
  auto c = start({"--asr-worker", dir.string()});
  const std::optional<std::string> line = c->read_line();
  ASSERT_TRUE(line);
  // The whole line is compared byte for byte: key order, the separator between names and the
  // embedded directory all count. Exit code 4 follows.
  EXPECT_EQ(*line, R"({"code":"model_missing","error":"模型文件缺失：encoder-epoch-99-avg-1.int8.onnx, joiner-epoch-99-avg-1.int8.onnx, tokens.txt（目录 )" +
                       dir.string() + R"(）","missing":["encoder-epoch-99-avg-1.int8.onnx","joiner-epoch-99-avg-1.int8.onnx","tokens.txt"],"model_dir":")" +
                       dir.string() + "\"}");
  EXPECT_TRUE(c->read_lines_to_end().empty()) << "the error line is the last line";
  EXPECT_EQ(c->wait()->code, 4);
  fs::remove_all(dir);
}

TEST_F(Worker, NoArgumentsLookForTheModelInTheWorkingDirectory) {
  // With no directory argument, model_dir is the empty string and the same missing-model error
  // follows.
  auto c = start({"--asr-worker"});
  const Value line = parse(c->read_line());
  EXPECT_EQ(line["code"], "model_missing");
  EXPECT_EQ(line["model_dir"], "");
  EXPECT_EQ(c->wait()->code, 4);
}

TEST_F(Worker, CorruptModelEndsTheWorkerWithoutAReadyLine) {
  // The library gives up on a model it cannot read by ending the process; supervision handles it.
  const fs::path dir = fs::temp_directory_path() / ("orv-corrupt-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The directory is a full copy of the working model with only the encoder overwritten, so only
  // that file is unreadable.
  for (const auto& f : fs::directory_iterator(orv::asr::test::test_model_dir())) fs::copy_file(f.path(), dir / f.path().filename());
  std::ofstream(dir / "encoder-epoch-99-avg-1.int8.onnx", std::ios::trunc) << "not a model";
  auto c = start({"--asr-worker", dir.string()});
  // Any lines printed before the process ended must not include a ready line.
  for (const std::string& line : c->read_lines_to_end()) EXPECT_EQ(line.find("\"ready\""), std::string::npos) << line;
  const auto exit = c->wait();
  ASSERT_TRUE(exit);
  // Either death by a signal or a non-zero exit status passes.
  EXPECT_FALSE(exit->exited && exit->code == 0);
  fs::remove_all(dir);
}

TEST_F(Worker, NamesTheNativeLibraryThatIsMissing) {
  struct Case {
    bool with_ort;
    std::string missing;
  };
  // The two cases differ in with_ort and in which library the error must name: the first expects
  // libonnxruntime.so, the second libsherpa-onnx-c-api.so.
  for (const Case& cs : {Case{false, "libonnxruntime.so"}, Case{true, "libsherpa-onnx-c-api.so"}}) {
    // Beside the build's executable, so a hard link works.
    const fs::path dir = fs::path(orv::asr::test::orvanta_dir()) / ("orv-nolib-" + std::to_string(::getpid()));
    const std::string exe = orv::asr::test::place_executable_alone(dir.string(), cs.with_ort);
    {
      // The inner scope destroys the Child before the directory is removed.
      Child c(exe, {"--asr-worker", orv::asr::test::test_model_dir()}, clean_env());
      const Value line = parse(c.read_line());
      EXPECT_EQ(line["code"], "native_missing");
      const std::string text = line.value("error", "");
      // rfind at position 0 is a prefix test: the error must begin with the named library. The
      // worker then exits with code 3.
      EXPECT_EQ(text.rfind("加载 " + cs.missing + " 失败：", 0), 0u) << text;
      EXPECT_NE(text.find("（应与桌面端可执行文件放在同一目录）"), std::string::npos) << text;
      EXPECT_EQ(c.wait()->code, 3);
    }
    fs::remove_all(dir);
  }
}

TEST_F(Worker, CloudEngineWithoutAKey) {
  ChildOptions opts = clean_env();
  // An engine name with surrounding spaces and mixed case still selects the cloud engine. A key
  // made only of spaces counts as no key, which gives exit code 6.
  opts.env["DESKTOP_ASR_ENGINE"] = " Cloud ";
  opts.env["DESKTOP_ASR_CLOUD_KEY"] = "   ";
  auto c = start({"--asr-worker", "cloud"}, opts);
  EXPECT_EQ(c->read_line(),
            R"({"code":"cloud_key_missing","error":"没有云端识别密钥：设环境变量 DESKTOP_ASR_CLOUD_KEY（或 ALIYUN_KEY / DASHSCOPE_API_KEY）"})");
  EXPECT_EQ(c->wait()->code, 6);
}

TEST_F(Worker, CloudKeyNeverReachesTheOutput) {
  ChildOptions opts = clean_env();
  opts.env["DESKTOP_ASR_ENGINE"] = "cloud";
  // The key is given only through DASHSCOPE_API_KEY. Its value must appear neither in stdout lines
  // nor in stderr.
  opts.env["DASHSCOPE_API_KEY"] = "sk-secret-value-123";
  auto c = start({"--asr-worker", "cloud"}, opts);
  // stdin closes at once, so the worker ends after startup whatever its first line was.
  c->close_stdin();
  for (const std::string& line : c->read_lines_to_end()) EXPECT_EQ(line.find("sk-secret"), std::string::npos) << line;
  ASSERT_TRUE(c->wait());
  EXPECT_EQ(c->stderr_text().find("sk-secret"), std::string::npos);
}

}  // namespace
