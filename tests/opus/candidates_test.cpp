/*
 * Checks the ordered list of paths where libopus is tried. The DESKTOP_OPUS_DLL value comes first,
 * then the executable's directory, then a vendor folder under each ancestor, then the bare library
 * name for the system loader's own search.
 */
#include "opus/opus_candidates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orv::opus {
namespace {

using ::testing::ElementsAre;

TEST(OpusCandidates, ExecutableDirThenVendorFoldersThenSystem) {
  platform::MapEnv env;
  // Vendor folders start at the parent of the executable directory and climb toward the root.
  EXPECT_THAT(opus_candidates(env, std::filesystem::path("/a/b/bin")),
              ElementsAre("/a/b/bin/libopus.so.0", "/a/b/vendor/opus/linux-x64/libopus.so.0",
                          "/a/vendor/opus/linux-x64/libopus.so.0", "/vendor/opus/linux-x64/libopus.so.0",
                          "libopus.so.0"));
  // A trailing separator names the same directory.
  EXPECT_EQ(opus_candidates(env, std::filesystem::path("/a/b/bin/")),
            opus_candidates(env, std::filesystem::path("/a/b/bin")));
}

TEST(OpusCandidates, VariableComesFirstExactlyAsSet) {
  platform::MapEnv env;
  // The value is kept exactly as set, spaces included; only blank values are dropped.
  env.set("DESKTOP_OPUS_DLL", " /opt/my opus.so ");
  EXPECT_THAT(opus_candidates(env, std::filesystem::path("/x")),
              ElementsAre(" /opt/my opus.so ", "/x/libopus.so.0", "/vendor/opus/linux-x64/libopus.so.0",
                          "libopus.so.0"));
}

TEST(OpusCandidates, BlankVariableAddsNothing) {
  for (const char* blank : {"", "   ", "\t\n"}) {
    platform::MapEnv env;
    env.set("DESKTOP_OPUS_DLL", blank);
    // With no executable directory, only the system name remains.
    EXPECT_THAT(opus_candidates(env, std::nullopt), ElementsAre("libopus.so.0"));
  }
}

TEST(OpusCandidates, AtMostEightAncestorsAndNoneAboveRoot) {
  platform::MapEnv env;
  auto deep = opus_candidates(env, std::filesystem::path("/1/2/3/4/5/6/7/8/9/10/bin"));
  // The list holds one executable-dir entry, eight ancestor vendor entries (from /1/.../10 up to
  // /1/2/3) and the system name. Ancestors above the eighth are not searched.
  ASSERT_EQ(deep.size(), 1u + 8u + 1u);
  EXPECT_EQ(deep[1], "/1/2/3/4/5/6/7/8/9/10/vendor/opus/linux-x64/libopus.so.0");
  EXPECT_EQ(deep[8], "/1/2/3/vendor/opus/linux-x64/libopus.so.0");

  // The root has no parent, so no vendor entry is made for it.
  EXPECT_THAT(opus_candidates(env, std::filesystem::path("/")), ElementsAre("/libopus.so.0", "libopus.so.0"));
}

TEST(OpusCandidates, ExecutableDirOfThisProcess) {
  auto dir = executable_dir();
  // executable_dir finds the directory of this test binary itself.
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(dir->is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
}

}  // namespace
}  // namespace orv::opus
