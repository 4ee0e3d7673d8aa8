/*
 * Builds a temporary tree with dist/index.html, dist/assets/index-abc.js and a secret.txt beside
 * dist. It then checks which targets resolve_static accepts, and that none reaches outside dist.
 */
#include "e2e_host/static_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace orv::e2e {
namespace {

class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so `pattern` then names the directory it created.
    char pattern[] = "/tmp/e2e-static-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "dist" / "assets");
    std::ofstream(root_ / "dist" / "index.html") << "<!doctype html>";
    std::ofstream(root_ / "dist" / "assets" / "index-abc.js") << "1";
    std::ofstream(root_ / "secret.txt") << "outside";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path dist() const { return root_ / "dist"; }
  std::filesystem::path root_;
};

TEST_F(StaticFilesTest, ServesThePageFilesAndTheIndexForTheRoot) {
  EXPECT_EQ(resolve_static(dist(), "/"), dist() / "index.html");
  EXPECT_EQ(resolve_static(dist(), "/index.html?x=1#top"), dist() / "index.html");
  EXPECT_EQ(resolve_static(dist(), "/assets/index-abc.js"), dist() / "assets" / "index-abc.js");
  EXPECT_EQ(content_type_for(dist() / "assets" / "index-abc.js"), "text/javascript; charset=utf-8");
}

TEST_F(StaticFilesTest, RefusesEverythingThatCouldLeaveTheDirectory) {
  // Each target meets a different refusal: a ".." segment, a percent escape, a backslash, an empty
  // segment, a "." segment, a directory, a missing file, no leading slash, and the empty target.
  for (const char* target : {"/../secret.txt", "/assets/../../secret.txt", "/%2e%2e/secret.txt", "/..\\secret.txt",
                             "//etc/passwd", "/./index.html", "/assets", "/missing.js", "index.html", ""}) {
    EXPECT_EQ(resolve_static(dist(), target), std::nullopt) << target;
  }
  // Length 13 keeps the NUL and the "x" after it, a case the char pointer list above could not
  // express.
  EXPECT_EQ(resolve_static(dist(), std::string_view("/index.html\0x", 13)), std::nullopt);
}

}  // namespace
}  // namespace orv::e2e
