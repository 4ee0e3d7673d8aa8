/*
 * Checks the --opus-selftest path. opus_selftest takes an environment and a candidate list, loads
 * an encoder at the configured bitrate, encodes one silent frame, and returns a single JSON line
 * with an exit code. opus_selftest_main does the same from the process environment and its own
 * candidate list, then prints the line.
 */
#include "opus/opus_selftest.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "opus/opus_bitrate.hpp"
#include "opus_test_util.hpp"

namespace orv::opus {
namespace {

// Sends one 320-sample silent frame through the directly linked reference encoder. A result of 0
// means encoding did not yield exactly one packet.
std::size_t silent_frame_bytes(std::int32_t bitrate) {
  auto packets = testing::reference_encode(bitrate, std::vector<float>(320, 0.0f));
  return packets.size() == 1 ? packets[0].size() : 0;
}

TEST(OpusSelftest, ReportsBitrateAndSilentPacketSize) {
  struct Case {
    const char* raw;  // nullptr: unset
    std::int32_t bitrate;
  };
  // "32000" is raised to 48000 and " 96000 " is trimmed, so the reported bitrate is the one
  // actually used.
  for (const Case& c : {Case{nullptr, 64000}, Case{"32000", 48000}, Case{" 96000 ", 96000}}) {
    platform::MapEnv env;
    if (c.raw != nullptr) env.set("DESKTOP_OPUS_BITRATE", c.raw);
    auto out = opus_selftest(env, {"libopus.so.0"});
    std::size_t bytes = silent_frame_bytes(c.bitrate);
    ASSERT_GT(bytes, 0u);
    // Keys come out in alphabetical order. packet_bytes must equal the reference encoder's silent
    // packet size at the same bitrate.
    EXPECT_EQ(out.line, "{\"bitrate\":" + std::to_string(c.bitrate) +
                            ",\"ok\":true,\"packet_bytes\":" + std::to_string(bytes) + "}");
    EXPECT_EQ(out.exit_code, 0);
  }
}

TEST(OpusSelftest, LoadFailureNamesEveryCandidate) {
  platform::MapEnv env;
  auto out = opus_selftest(env, {"/nonexistent/a/libopus.so.0", "/nonexistent/b/libopus.so.0"});
  // The load error is passed through whole inside the error field, with ok false and exit code 1.
  EXPECT_EQ(out.line,
            "{\"error\":\"找不到可用的 libopus.so.0（试过：/nonexistent/a/libopus.so.0；/nonexistent/b/libopus.so.0；"
            "最后错误：/nonexistent/b/libopus.so.0：/nonexistent/b/libopus.so.0: cannot open shared object file: "
            "No such file or directory）\",\"ok\":false}");
  EXPECT_EQ(out.exit_code, 1);

  auto none = opus_selftest(env, {});
  EXPECT_EQ(none.line, "{\"error\":\"找不到可用的 libopus.so.0（试过：；最后错误：没有候选路径）\",\"ok\":false}");
  EXPECT_EQ(none.exit_code, 1);
}

TEST(OpusSelftest, EncodeFailureIsReported) {
  platform::MapEnv env;
  auto out = opus_selftest(env, {SHIM_ENCODE_FAILS_PATH});
  // When loading succeeds but encoding fails, the result is also ok false and exit code 1.
  EXPECT_EQ(out.line, "{\"error\":\"opus_encode_float 失败 -2\",\"ok\":false}");
  EXPECT_EQ(out.exit_code, 1);
}

TEST(OpusSelftest, MainPrintsOneLineFromTheProcessSetup) {
  // No libopus beside the test binary: the system's library is found last.
  ::testing::internal::CaptureStdout();
  int code = opus_selftest_main();
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  // Both the bitrate and the packet size are derived from the real process environment, so the
  // check holds whatever DESKTOP_OPUS_BITRATE is set there.
  EXPECT_EQ(printed, "{\"bitrate\":" + std::to_string(opus_bitrate()) + ",\"ok\":true,\"packet_bytes\":" +
                         std::to_string(silent_frame_bytes(opus_bitrate())) + "}\n");
}

}  // namespace
}  // namespace orv::opus
