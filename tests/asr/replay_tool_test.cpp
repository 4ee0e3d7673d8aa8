/*
 * Runs the built executable in --asr-replay mode as a separate process. Input WAV files are
 * written to a temporary directory made for each test. The tests check standard output line by
 * line, standard error text and exit status. Success prints one compact JSON line per chunk and
 * exits 0. Refused input or an unwritable dump exits 2 with a message and no output. A missing
 * library or model exits 5. A failed write to standard output exits 1.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "asr_test_env.hpp"
#include "child.hpp"
#include "json/json.hpp"
#include "support/run_exe.hpp"
#include "wav_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using orv::asr::test::make_wav;
using orv::asr::test::WavSpec;

// getline drops each '\n' and still returns a final line without one. The line count alone
// therefore does not show that the output ends with a line feed; that is checked separately.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name in the directory name keep concurrent runs and separate tests from
    // sharing files.
    dir_ = fs::temp_directory_path() / ("orv-replay-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form makes removal failures silent instead of throwing during teardown.
    fs::remove_all(dir_, ec);
  }
  std::string wav(const std::string& name, const WavSpec& spec, const std::vector<float>& interleaved) {
    const std::string path = (dir_ / name).string();
    orv::asr::test::write_bytes(path, make_wav(spec, interleaved));
    return path;
  }
  static orv::test::ExeRun replay(std::vector<std::string> args) {
    args.insert(args.begin(), "--asr-replay");
    // The mode flag is prepended, so each case lists only the tool's own arguments.
    return orv::test::run_exe(orv::asr::test::orvanta_exe(), args);
  }
  fs::path dir_;
};

TEST_F(Replay, ToneThenSilenceLinesAreByteExact) {
  ORV_REQUIRE_SHERPA();
  // 0.5 s of tone and 0.5 s of silence: 31 chunks of audio (the last 128 samples dropped), then 63
  // chunks of tail silence.
  const std::string path = wav("tone.wav", {}, orv::asr::test::tone_then_silence(16000, 0.5, 0.5));
  const auto run = replay({path, orv::asr::test::test_model_dir()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 31u + 63u);
  EXPECT_EQ(run.out.back(), '\n');
  // Keys come in ascending order and decode_ms is absent, so the lines are byte-exact across runs.
  EXPECT_EQ(lines[0], R"({"fed_samples":512,"i":0,"is_endpoint":false,"seg_fed_samples":0,"text":"","timestamps":[],"tokens":[]})");

  std::size_t endpoints = 0;
  std::size_t first_text = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const orv::json::Value v = orv::json::parse(lines[i]).value();
    // i counts from 0 and fed_samples grows by 512 per line, one line per chunk.
    EXPECT_EQ(v["i"], i);
    EXPECT_EQ(v["fed_samples"], 512u * (i + 1));
    EXPECT_FALSE(v.contains("decode_ms"));
    EXPECT_EQ(orv::json::write(v), lines[i]) << "compact, keys in ascending order";
    if (v["is_endpoint"] == true) ++endpoints;
    if (first_text == lines.size() && !v["text"].get<std::string>().empty()) first_text = i;
  }
  EXPECT_EQ(endpoints, 1u);
  ASSERT_LT(first_text, lines.size());
  // The first decode that sees text covers 0.32 s of audio: eight 40 ms frames.
  EXPECT_EQ(lines[first_text],
            "{\"fed_samples\":" + std::to_string(512 * (first_text + 1)) + ",\"i\":" + std::to_string(first_text) +
                R"(,"is_endpoint":false,"seg_fed_samples":0,"text":"你好你好你好你好",)"
                R"("timestamps":[0.0,0.03999999910593033,0.07999999821186066,0.11999999731779099,0.1599999964237213,)"
                R"(0.20000000298023224,0.23999999463558197,0.2800000011920929],"tokens":["你","好","你","好","你","好","你","好"]})");
}

TEST_F(Replay, EveryAcceptedFormatIsRecognised) {
  ORV_REQUIRE_SHERPA();
  // 44.1 kHz input loses what the resampler still holds at the end (about 0.24 s of silence).
  const std::vector<float> mono16 = orv::asr::test::tone_then_silence(16000, 0.6, 0.5);
  const std::vector<float> mono44 = orv::asr::test::tone_then_silence(44100, 0.6, 0.5);
  struct Case {
    const char* name;
    WavSpec spec;
    std::vector<float> samples;
  };
  // WavSpec fields used here: format tag, channels, sample rate, bits, and an extensible-header
  // flag. Tag 1 is integer PCM and tag 3 is float.
  const std::vector<Case> cases = {
      {"pcm16 mono 16k", {1, 1, 16000, 16}, mono16},
      {"pcm16 stereo 44.1k", {1, 2, 44100, 16}, orv::asr::test::interleave(mono44, 2)},
      {"pcm32 mono 44.1k", {1, 1, 44100, 32}, mono44},
      {"float32 mono 16k", {3, 1, 16000, 32}, mono16},
      {"extensible pcm16", {1, 1, 16000, 16, true}, mono16},
      {"extensible float 3ch", {3, 3, 44100, 32, true}, orv::asr::test::interleave(mono44, 3)},
  };
  for (const Case& c : cases) {
    // Every case writes in.wav again, replacing the previous case's file.
    const auto run = replay({wav("in.wav", c.spec, c.samples), orv::asr::test::test_model_dir(), "--tail-silence-s", "0"});
    ASSERT_EQ(run.exit_code, 0) << c.name << ": " << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 25u) << c.name;
    EXPECT_LE(lines.size(), 34u) << c.name;
    const std::string text = orv::json::parse(lines.back()).value()["text"];
    EXPECT_EQ(text.substr(0, 6), "你好") << c.name;
  }
}

TEST_F(Replay, TailSilenceAndDump) {
  ORV_REQUIRE_SHERPA();
  std::vector<float> x(1000, 0.0f);
  // 1000 samples are one whole chunk. The single 0.5 sample marks the audio, so it stands apart
  // from the silent tail in the dump.
  x[0] = 0.5f;
  const std::string path = wav("short.wav", {3, 1, 16000, 32}, x);
  const std::string model = orv::asr::test::test_model_dir();
  struct Case {
    std::vector<std::string> options;
    std::size_t lines;
  };
  // The default tail of 2 s adds 63 chunks and 1 s adds 32. A negative value adds none. An
  // unparsable value keeps the default 63, and rule2 does not change the line count.
  const std::vector<Case> cases = {
      {{}, 1 + 63}, {{"--tail-silence-s", "0"}, 1}, {{"--tail-silence-s", "1"}, 1 + 32},
      {{"--tail-silence-s", "-5"}, 1}, {{"--tail-silence-s", "x"}, 1 + 63}, {{"--rule2", "0.3"}, 1 + 63},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {path, model};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto run = replay(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(lines_of(run.out).size(), c.lines) << (c.options.empty() ? "defaults" : c.options[0] + " " + c.options[1]);
  }

  const std::string dump = (dir_ / "dump.f32").string();
  const auto run = replay({path, model, "--tail-silence-s", "1", "--dump-pcm", dump});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::ifstream in(dump, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 33 chunks × 512 floats × 4 bytes = 33 × 2048 bytes.
  ASSERT_EQ(bytes.size(), 33u * 2048u) << "one chunk of audio and 32 of silence";
  float first = 0.0f;
  std::memcpy(&first, bytes.data(), 4);
  EXPECT_EQ(first, 0.5f) << "16 kHz audio passes through unchanged";
}

TEST_F(Replay, RefusedInputs) {
  std::vector<float> one = {0.5f};
  std::vector<std::uint8_t> rate0 = make_wav({}, one);
  // Bytes 24 to 27 of a canonical WAV header hold the sample rate, so zeroing them makes the rate
  // 0.
  rate0[24] = rate0[25] = rate0[26] = rate0[27] = 0;
  const std::string not_wav = (dir_ / "x.txt").string();
  std::ofstream(not_wav) << "hello world, not a wave file";
  const std::string rate0_path = (dir_ / "rate0.wav").string();
  orv::asr::test::write_bytes(rate0_path, rate0);
  const std::string missing = (dir_ / "missing.wav").string();

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, "用法：--asr-replay <wav> <model_dir> [--dump-pcm <path>] [--tail-silence-s <秒>]\n"},
      {{missing}, "读 " + missing + "：No such file or directory\n"},
      {{dir_.string()}, "读 " + dir_.string() + "：Is a directory\n"},
      {{not_wav}, "不是 RIFF/WAVE\n"},
      {{wav("pcm24.wav", {1, 1, 16000, 24}, one)}, "不支持的 WAV 格式 tag=1 bits=24\n"},
      {{rate0_path}, "不支持的采样率 0 Hz（应在 1000–384000 Hz）\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    const std::string dump = (dir_ / "never.f32").string();
    // The dump option is added to every non-empty case, which shows each refusal happens before
    // the dump file would be created.
    if (!args.empty()) args.insert(args.end(), {"m", "--dump-pcm", dump});
    const auto run = replay(args);
    EXPECT_EQ(run.exit_code, 2) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dump)) << "a refused file makes no dump";
  }
}

TEST_F(Replay, DumpAndRecognizerFailures) {
  const std::string path = wav("ok.wav", {}, std::vector<float>(1024, 0.0f));
  // A dump that cannot be opened exits 2 before the recognizer is needed, so this case runs ahead
  // of ORV_REQUIRE_SHERPA.
  const auto dump_failed = replay({path, "m", "--dump-pcm", "/nonexistent-dir/d.f32"});
  EXPECT_EQ(dump_failed.exit_code, 2);
  EXPECT_EQ(dump_failed.err, "写 /nonexistent-dir/d.f32：No such file or directory\n");
  EXPECT_EQ(dump_failed.out, "");

  ORV_REQUIRE_SHERPA();
  const fs::path alone = fs::path(orv::asr::test::orvanta_dir()) / ("orv-replay-nolib-" + std::to_string(::getpid()));
  const auto no_library = orv::test::run_exe(orv::asr::test::place_executable_alone(alone.string(), false),
                                             {"--asr-replay", path, orv::asr::test::test_model_dir()});
  fs::remove_all(alone);
  // Run from the path place_executable_alone returns, the tool cannot load its runtime library,
  // exits 5 and prints nothing.
  EXPECT_EQ(no_library.exit_code, 5);
  EXPECT_EQ(no_library.err.rfind("加载 libonnxruntime.so 失败：", 0), 0u) << no_library.err;
  EXPECT_EQ(no_library.out, "");

  const auto no_model = replay({path, (dir_ / "no-model").string()});
  // A model directory that does not exist also exits 5, with the recognizer-creation message
  // somewhere in standard error.
  EXPECT_EQ(no_model.exit_code, 5);
  EXPECT_NE(no_model.err.find("OnlineRecognizer 创建失败（模型文件损坏或与引擎版本不兼容）\n"), std::string::npos) << no_model.err;
  EXPECT_EQ(no_model.out, "");
}

TEST_F(Replay, FailedStandardOutputIsNotSuccess) {
  ORV_REQUIRE_SHERPA();
  const std::string path = wav("ok.wav", {}, std::vector<float>(1024, 0.0f));
  // Child is used instead of run_exe so that standard output can be /dev/full, where every write
  // fails with ENOSPC.
  orv::asr::test::ChildOptions opts;
  opts.stdout_path = "/dev/full";
  orv::asr::test::Child c(orv::asr::test::orvanta_exe(), {"--asr-replay", path, orv::asr::test::test_model_dir()}, opts);
  // Up to 30 s is allowed for loading the model and decoding before the wait gives up.
  const auto exit = c.wait(std::chrono::seconds(30));
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 1);
  EXPECT_NE(c.stderr_text().find("写标准输出失败：No space left on device"), std::string::npos) << c.stderr_text();
}

}  // namespace
