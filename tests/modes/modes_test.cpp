/*
 * Checks how the program chooses its run mode and how the built executable behaves in each mode.
 * select_mode looks only at the first argument after the program name and needs a byte-exact
 * match. The executable tests run the binary with display and library variables removed, so tool
 * modes must finish without a window, while every other command line fails trying to open one.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/modes.hpp"
#include "json/json.hpp"
#include "support/run_exe.hpp"

namespace {

using orv::app::Mode;
using orv::app::select_mode;

Mode mode_of(std::vector<std::string_view> args) { return select_mode(args); }

TEST(SelectMode, OnlyArgumentOneDecidesByteForByte) {
  struct Case {
    std::vector<std::string_view> args;
    Mode mode;
  };
  // These cases cover extra arguments after a mode (ignored), letter case, "=", surrounding
  // spaces, prefixes, empty text, a mode flag in second position and a flag with an embedded NUL
  // byte. Every one that is not an exact first-argument match falls back to App.
  const std::vector<Case> cases = {
      {{"orvanta"}, Mode::App},
      {{"orvanta", "--asr-worker"}, Mode::AsrWorker},
      {{"orvanta", "--asr-worker", "models", "1.2", "2"}, Mode::AsrWorker},
      {{"orvanta", "--asr-replay"}, Mode::AsrReplay},
      {{"orvanta", "--gateway-info", "extra"}, Mode::GatewayInfo},
      {{"orvanta", "--opus-selftest"}, Mode::OpusSelftest},
      {{"orvanta", "--Gateway-Info"}, Mode::App},
      {{"orvanta", "--gateway-info=1"}, Mode::App},
      {{"orvanta", "--gateway-info "}, Mode::App},
      {{"orvanta", " --gateway-info"}, Mode::App},
      {{"orvanta", "--gateway"}, Mode::App},
      {{"orvanta", ""}, Mode::App},
      {{"orvanta", "run", "--gateway-info"}, Mode::App},
      {{"orvanta", std::string_view("--asr-worker\0x", 14)}, Mode::App},
  };
  for (const auto& c : cases) {
    // The streamed argument names the case that failed.
    EXPECT_EQ(mode_of(c.args), c.mode) << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
}

// The built executable, without a display: modes must still run (they create no window), and
// anything else tries to start the window and fails to open a display.
orv::test::ExeRun run(const std::vector<std::string>& args) {
  orv::test::ExeOptions opts;
  // With these variables unset no display can be opened and no library override from the
  // environment applies, so results do not depend on the caller's session.
  opts.env["DISPLAY"] = std::nullopt;
  opts.env["WAYLAND_DISPLAY"] = std::nullopt;
  opts.env["GW_URL"] = std::nullopt;
  opts.env["DESKTOP_OPUS_DLL"] = std::nullopt;
  return orv::test::run_exe(ORVANTA_EXE, args, opts);
}

bool is_one_json_line(const std::string& out) {
  // Requires exactly one trailing newline, no other newline, and a body that parses as JSON.
  if (out.empty() || out.back() != '\n') return false;
  std::string body = out.substr(0, out.size() - 1);
  return body.find('\n') == std::string::npos && orv::json::parse(body).has_value();
}

TEST(Executable, ToolModesPrintOneLineAndExit) {
  auto info = run({"--gateway-info"});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_TRUE(is_one_json_line(info.out)) << info.out;
  // Arguments after the first are ignored, so the output equals that of the plain --gateway-info
  // run.
  EXPECT_EQ(run({"--gateway-info", "--opus-selftest", "x"}).out, info.out);

  auto opus = run({"--opus-selftest"});
  // Exit code 0 or 1 are both accepted, depending on whether the selftest succeeds here. Either
  // way it must print one JSON line.
  EXPECT_TRUE(opus.exit_code == 0 || opus.exit_code == 1) << opus.err;
  EXPECT_TRUE(is_one_json_line(opus.out)) << opus.out;

  // Without a model directory the worker finds no library (3) or no model here (4); either way it
  // answers with one error line.
  auto worker = run({"--asr-worker"});
  EXPECT_TRUE(worker.exit_code == 3 || worker.exit_code == 4) << worker.exit_code << " " << worker.err;
  EXPECT_TRUE(is_one_json_line(worker.out)) << worker.out;

  auto replay = run({"--asr-replay"});
  // Without its arguments the replay mode prints usage on stderr, prints nothing on stdout, and
  // exits with code 2.
  EXPECT_EQ(replay.exit_code, 2);
  EXPECT_EQ(replay.out, "");
  EXPECT_EQ(replay.err, "用法：--asr-replay <wav> <model_dir> [--dump-pcm <path>] [--tail-silence-s <秒>]\n");
}

TEST(Executable, AnythingElseStartsTheWindowedApplication) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"--GATEWAY-INFO"}, {"--gateway-info="}, {" --opus-selftest"}, {"x", "--gateway-info"}}) {
    auto r = run(args);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("fatal: the application could not run"), std::string::npos) << r.err;
  }
}

}  // namespace
