#include "evidence/repo_root.hpp"

#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "evidence/temp_dir.hpp"

namespace orv::evidence {
namespace {

namespace fs = std::filesystem;

TEST(RepoRoot, FirstDirectoryUpwardWithAGitEntry) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make_git;  // at the given path
  };
  const Case cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"file (linked worktree)", [](const fs::path& p) { std::ofstream(p) << "gitdir: /x\n"; }},
      {"dangling link", [](const fs::path& p) { fs::create_symlink("/nonexistent/git", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const fs::path proj = tmp.path() / "w" / "proj";
    fs::create_directories(proj / "sub" / "deeper");
    c.make_git(proj / ".git");
    EXPECT_EQ(repo_root_from(proj / "sub" / "deeper"), proj);
    EXPECT_EQ(repo_root_from(proj / "sub"), proj);
    EXPECT_EQ(repo_root_from(proj), proj);
  }
}

TEST(RepoRoot, NearestGitEntryWins) {
  test::TempDir tmp;
  const fs::path outer = tmp.path() / "outer";
  fs::create_directories(outer / "inner" / "src");
  fs::create_directory(outer / ".git");
  std::ofstream(outer / "inner" / ".git") << "gitdir: ../.git/worktrees/inner\n";
  EXPECT_EQ(repo_root_from(outer / "inner" / "src"), outer / "inner");
}

TEST(RepoRoot, NoGitEntryAnywhereGivesTheStart) {
  test::TempDir tmp;
  if (repo_root_from(tmp.path()) != tmp.path()) GTEST_SKIP() << "a .git above " << tmp.path();
  const fs::path start = tmp.path() / "w" / "proj" / "sub";
  fs::create_directories(start);
  EXPECT_EQ(repo_root_from(start), start);
}

// Changes the current directory for the scope and restores it.
class ScopedChdir {
 public:
  explicit ScopedChdir(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~ScopedChdir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST(RepoRoot, SearchesFromTheCurrentDirectory) {
  test::TempDir tmp;
  const fs::path proj = fs::canonical(tmp.path()) / "proj";
  fs::create_directories(proj / "sub");
  fs::create_directory(proj / ".git");
  ScopedChdir cd(proj / "sub");
  EXPECT_EQ(repo_root(), proj);
  fs::remove(proj / ".git");  // not cached: the next call searches again
  if (repo_root_from(proj) == proj) {
    EXPECT_EQ(repo_root(), proj / "sub");
  }
}

TEST(RepoRoot, UnreadableCurrentDirectoryGivesDot) {
  test::TempDir tmp;
  const fs::path gone = tmp.path() / "gone";
  fs::create_directory(gone);
  ScopedChdir cd(gone);
  fs::remove(gone);  // getcwd now fails
  EXPECT_EQ(repo_root(), fs::path("."));
}

}  // namespace
}  // namespace orv::evidence
