/*
 * Checks opus_load_from against shim libraries, each built to fail at one step. The loader walks a
 * candidate list: it opens each path, resolves the encoder functions, and creates and configures
 * an encoder, keeping the first candidate that completes. Every failed candidate is unloaded, and
 * the final error lists all tried paths with the last reason. The shim's call log shows the exact
 * order of create, settings, encode and destroy.
 */
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "opus/opus_encoder.hpp"
#include "opus_test_util.hpp"
#include "platform/dyn_lib.hpp"

namespace orv::opus {
namespace {

using testing::is_loaded;

// The shim's call log, read through a handle of our own (the same loaded instance).
struct ShimLog {
  // A second handle to the same path shares the shim's globals. It also keeps the shim loaded, so
  // the log can still be read after the encoder has been released.
  explicit ShimLog(const char* path) : lib(platform::DynLib::open(path).value()) {
    EXPECT_TRUE(lib.function("shim_log", read).ok());
  }
  std::string text() const { return read(); }
  platform::DynLib lib;
  const char* (*read)() = nullptr;
};

std::string not_found(const std::vector<std::string>& tried, const std::string& last) {
  std::string joined;
  // Paths are joined with a full-width semicolon; with no paths the list part is empty.
  for (std::size_t i = 0; i < tried.size(); ++i) joined += (i ? "；" : "") + tried[i];
  return "找不到可用的 libopus.so.0（试过：" + joined + "；最后错误：" + last + "）";
}

TEST(OpusLoad, CreatesConfiguresEncodesAndReleasesInOrder) {
  ShimLog log(SHIM_OK_PATH);
  {
    auto enc = opus_load_from({SHIM_OK_PATH}, 56000);
    ASSERT_TRUE(enc.ok()) << enc.error();
    std::array<float, 320> frame{};
    frame[0] = 0.5f;
    frame[1] = 0.25f;
    frame[319] = 0.75f;
    auto packet = opus_encode_frame(*enc, frame);
    ASSERT_TRUE(packet.ok()) << packet.error();
    // The shim writes sample × 100 for the first, second and last samples, so 0.5, 0.25 and 0.75
    // give 50, 25 and 75.
    EXPECT_EQ(*packet, (std::vector<std::uint8_t>{50, 25, 75}));
  }
  // The log pins the order: one create, then six settings with the requested 56000 in the first.
  // Then one encode of 320 samples into a 4000-byte buffer, and destroy when the encoder leaves
  // scope.
  EXPECT_EQ(log.text(),
            "create 16000 1 2049 err=0\n"
            "ctl 4002 56000\n"
            "ctl 4010 10\n"
            "ctl 4024 3001\n"
            "ctl 4016 0\n"
            "ctl 4012 0\n"
            "ctl 4014 0\n"
            "encode 320 4000\n"
            "destroy\n");
}

TEST(OpusLoad, ReleasingTheEncoderUnloadsTheLibrary) {
  {
    auto enc = opus_load_from({SHIM_OK_PATH}, 64000);
    ASSERT_TRUE(enc.ok()) << enc.error();
    OpusEncoder moved = std::move(*enc);
    std::array<float, 320> frame{};
    // A moved-from encoder refuses to encode instead of using the handle it gave away.
    EXPECT_FALSE(enc->encode_frame(frame).ok());  // the moved-from encoder owns nothing
    EXPECT_TRUE(moved.encode_frame(frame).ok());
    EXPECT_TRUE(is_loaded(SHIM_OK_PATH));
  }
  // Dropping the last encoder unloads the library it loaded.
  EXPECT_FALSE(is_loaded(SHIM_OK_PATH));
}

TEST(OpusLoad, FailedSettingDestroysTheEncoder) {
  ShimLog log(SHIM_CTL_FAILS_PATH);
  EXPECT_FALSE(opus_load_from({SHIM_CTL_FAILS_PATH}, 64000).ok());
  // This shim fails the third setting, so loading stops there and destroys the encoder it had
  // created; the later settings are never sent.
  EXPECT_EQ(log.text(),
            "create 16000 1 2049 err=0\n"
            "ctl 4002 64000\n"
            "ctl 4010 10\n"
            "ctl 4024 3001\n"
            "destroy\n");
}

TEST(OpusLoad, EachFailingCandidateGivesItsTextAndStaysUnloaded) {
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::string missing = "/nonexistent/dir/libopus.so.0";
  const Case cases[] = {
      {missing, missing + ": cannot open shared object file: No such file or directory"},
      {SHIM_NO_ENCODE_PATH, std::string(SHIM_NO_ENCODE_PATH) + ": undefined symbol: opus_encode_float"},
      {SHIM_CREATE_FAILS_PATH, "opus_encoder_create 失败 err=-3"},
      {SHIM_CTL_FAILS_PATH, "opus_encoder_ctl(4024) 失败 -1"},
  };
  for (const auto& c : cases) {
    auto enc = opus_load_from({c.path}, 64000);
    ASSERT_FALSE(enc.ok()) << c.path;
    // The reason is prefixed by the path and a full-width colon, and a rejected candidate is not
    // left loaded.
    EXPECT_EQ(enc.error(), not_found({c.path}, c.path + "：" + c.reason));
    EXPECT_FALSE(is_loaded(c.path)) << c.path;
  }
}

TEST(OpusLoad, FirstWorkingCandidateWinsAndTheOthersAreUnloaded) {
  const std::vector<std::string> candidates = {"/nonexistent/libopus.so.0", SHIM_NO_ENCODE_PATH,
                                               SHIM_CTL_FAILS_PATH, SHIM_OK_PATH, SHIM_ENCODE_FAILS_PATH};
  // Candidates after the first working one are never opened, and those before it are unloaded
  // again.
  auto enc = opus_load_from(candidates, 64000);
  ASSERT_TRUE(enc.ok()) << enc.error();
  std::array<float, 320> frame{};
  EXPECT_TRUE(enc->encode_frame(frame).ok());  // the ok shim, not the one after it
  EXPECT_TRUE(is_loaded(SHIM_OK_PATH));
  EXPECT_FALSE(is_loaded(SHIM_NO_ENCODE_PATH));
  EXPECT_FALSE(is_loaded(SHIM_CTL_FAILS_PATH));
  EXPECT_FALSE(is_loaded(SHIM_ENCODE_FAILS_PATH));
}

TEST(OpusLoad, EveryCandidateFailingNamesThemAllAndTheLastError) {
  const std::vector<std::string> candidates = {"/nonexistent/a/libopus.so.0", SHIM_CREATE_FAILS_PATH};
  auto enc = opus_load_from(candidates, 64000);
  ASSERT_FALSE(enc.ok());
  EXPECT_EQ(enc.error(), not_found(candidates, std::string(SHIM_CREATE_FAILS_PATH) + "：opus_encoder_create 失败 err=-3"));
}

TEST(OpusLoad, NoCandidateAtAll) {
  auto enc = opus_load_from({}, 64000);
  ASSERT_FALSE(enc.ok());
  // An empty list still gives the same message form, with an empty list part and a fixed reason.
  EXPECT_EQ(enc.error(), "找不到可用的 libopus.so.0（试过：；最后错误：没有候选路径）");
}

TEST(OpusEncode, EncodeErrorIsReported) {
  auto enc = opus_load_from({SHIM_ENCODE_FAILS_PATH}, 64000);
  ASSERT_TRUE(enc.ok()) << enc.error();
  std::array<float, 320> frame{};
  auto packet = enc->encode_frame(frame);
  ASSERT_FALSE(packet.ok());
  // A negative encode result becomes an error that carries that code.
  EXPECT_EQ(packet.error(), "opus_encode_float 失败 -2");
}

}  // namespace
}  // namespace orv::opus
