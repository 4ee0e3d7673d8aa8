/*
 * Tests the asset embedding tool both as library calls and as the built executable. mime_for maps
 * a path's extension to a MIME type, and read_dist collects a built web UI folder into sorted
 * DistFile entries, refusing any other layout than one page, one script and one stylesheet.
 * write_if_changed rewrites its output only when the content differs. The tool itself runs through
 * posix_spawn on a temporary dist folder; the tests check the generated table and that unchanged
 * input leaves the output's modification time alone. Every test works inside its own TempDir.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "embed_assets.hpp"

// environ is passed to posix_spawn so the tool inherits this process's environment.
extern char** environ;

namespace orv::embed {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory from mkdtemp and deletes it, with its contents, on destruction. Copying
// is disabled so the directory is removed only once.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "orv-embed-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place, so tmpl holds the real path afterwards. Without a
    // directory no test can go on, hence the abort.
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write(const fs::path& p, const std::string& content) {
  // Missing parent folders are created first, so callers can write nested paths such as
  // assets/x.js directly.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string out;
  // A short last read fails the stream but leaves gcount above 0, so the loop still appends the
  // final partial block.
  char buf[4096];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) out.append(buf, static_cast<std::size_t>(in.gcount()));
  return out;
}

void write_dist(const fs::path& dist) {
  // The smallest accepted dist: one page at the top, one script and one stylesheet.
  write(dist / "index.html", "<!doctype html><div id=\"root\"></div>");
  write(dist / "assets/index-Ab1.js", "console.log('页面');");
  write(dist / "assets/index-Cd2.css", "body{margin:0}");
}

struct ToolRun {
  // Stays -1 when the spawn fails or the tool does not exit normally.
  int exit_code = -1;
  std::string output;  // stdout and stderr
};

// Runs the built tool with argv (no shell), output captured through a file.
ToolRun run_tool(const std::vector<std::string>& args, const fs::path& scratch) {
  const fs::path log = scratch / "tool.log";
  // argv points into the strings of argv_s, so argv_s must stay alive until posix_spawn returns.
  std::vector<std::string> argv_s{ORV_EMBED_ASSETS_EXE};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // stdout is opened on the log file in the child first, then stderr is duplicated from it. dup2
  // copies whatever fd 1 is at that point, so the order matters.
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  ToolRun run;
  // posix_spawn, unlike posix_spawnp, does not search PATH; argv[0] must be a usable path.
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return run;
  int status = 0;
  // A tool killed by a signal keeps exit_code at -1.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.output = slurp(log);
  return run;
}

TEST(MimeFor, ByExtension) {
  EXPECT_EQ(mime_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_for("/assets/index-x.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_for("/assets/index-x.css"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_for("/logo.svg"), "image/svg+xml");
  EXPECT_EQ(mime_for("/icon.png"), "image/png");
  EXPECT_EQ(mime_for("/data.json"), "application/json");
  // Only the last extension counts. Unknown or missing extensions, and .json.map, fall back to
  // application/octet-stream.
  EXPECT_EQ(mime_for("/font.woff2"), "application/octet-stream");
  EXPECT_EQ(mime_for("/noext"), "application/octet-stream");
  EXPECT_EQ(mime_for("/x.json.map"), "application/octet-stream");
}

TEST(ReadDist, KeysAreSortedPathsFromTheRoot) {
  TempDir tmp;
  write_dist(tmp.path());
  write(tmp.path() / "assets/logo.svg", "<svg/>");
  auto files = read_dist(tmp.path());
  ASSERT_TRUE(files.ok()) << files.error();
  std::vector<std::string> keys;
  for (const DistFile& f : *files) keys.push_back(f.key);
  // Keys start with / and sort by byte order, so /assets/ entries come before /index.html.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/index-Ab1.js", "/assets/index-Cd2.css", "/assets/logo.svg",
                                            "/index.html"}));
  // Because of that order, at(0) is the script, and its bytes are the file's content unchanged.
  EXPECT_EQ(files->at(0).bytes, "console.log('页面');");
}

TEST(ReadDist, RefusesAnythingButOnePageOneScriptOneStylesheet) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path&);
  };
  // Every case must fail with the same message mentioning exactly one .js. An index.html below the
  // top level does not count as the page.
  const Case cases[] = {
      {"empty", [](const fs::path&) {}},
      {"no index", [](const fs::path& d) { write_dist(d); fs::remove(d / "index.html"); }},
      {"index only below the top", [](const fs::path& d) {
         write_dist(d);
         fs::rename(d / "index.html", d / "assets/index.html");
       }},
      {"two scripts", [](const fs::path& d) { write_dist(d); write(d / "assets/chunk-Zz.js", "x"); }},
      {"two stylesheets", [](const fs::path& d) { write_dist(d); write(d / "extra.css", "x"); }},
      {"no stylesheet", [](const fs::path& d) { write_dist(d); fs::remove(d / "assets/index-Cd2.css"); }},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    c.arrange(tmp.path());
    auto files = read_dist(tmp.path());
    ASSERT_FALSE(files.ok()) << c.name;
    EXPECT_NE(files.error().find("exactly one .js"), std::string::npos) << c.name << ": " << files.error();
  }
}

TEST(ReadDist, MissingDirectoryTellsHowToBuildIt) {
  TempDir tmp;
  // The dist folder itself is absent, and the error must tell how to build it.
  auto files = read_dist(tmp.path() / "dist");
  ASSERT_FALSE(files.ok());
  EXPECT_NE(files.error().find("npm run build"), std::string::npos) << files.error();
}

TEST(WriteIfChanged, LeavesAnIdenticalFileUntouched) {
  TempDir tmp;
  const fs::path out = tmp.path() / "gen/table.cpp";
  // The result is true when the file was written; the missing gen folder is created along the way.
  auto first = write_if_changed(out, "one");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(*first);
  // Backdating the modification time by a day makes any rewrite visible even with a coarse
  // file-system clock.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(out, old_time);

  auto same = write_if_changed(out, "one");
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_FALSE(*same);
  EXPECT_EQ(fs::last_write_time(out), old_time);

  auto changed = write_if_changed(out, "two");
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(slurp(out), "two");
  // No leftover .tmp file may remain beside the output after a rewrite.
  EXPECT_FALSE(fs::exists(tmp.path() / "gen/table.cpp.tmp"));
}

TEST(EmbedTool, WritesTheTableAndRewritesItOnlyOnChange) {
  TempDir tmp;
  const fs::path dist = tmp.path() / "dist";
  const fs::path out = tmp.path() / "out/ui_assets.cpp";
  write_dist(dist);

  ToolRun first = run_tool({dist.string(), out.string()}, tmp.path());
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const std::string table = slurp(out);
  // kData numbers follow read_dist's sorted key order: script 0, stylesheet 1, page 2.
  EXPECT_NE(table.find(R"({"/index.html", "text/html; charset=utf-8", kData2})"), std::string::npos) << table;
  EXPECT_NE(table.find(R"({"/assets/index-Ab1.js", "text/javascript; charset=utf-8", kData0})"),
            std::string::npos);
  EXPECT_NE(table.find(R"({"/assets/index-Cd2.css", "text/css; charset=utf-8", kData1})"), std::string::npos);
  EXPECT_NE(table.find("kAssets{kTable}"), std::string::npos);

  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(out, old_time);
  // A second run with unchanged input must leave the backdated time as it was.
  ToolRun again = run_tool({dist.string(), out.string()}, tmp.path());
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(fs::last_write_time(out), old_time);

  // Changing one file's content must rewrite the table.
  write(dist / "assets/index-Ab1.js", "console.log(2);");
  ToolRun changed = run_tool({dist.string(), out.string()}, tmp.path());
  ASSERT_EQ(changed.exit_code, 0) << changed.output;
  EXPECT_NE(fs::last_write_time(out), old_time);
  EXPECT_NE(slurp(out), table);
}

TEST(EmbedTool, FailsOnTwoScriptsAndWritesNothing) {
  TempDir tmp;
  const fs::path dist = tmp.path() / "dist";
  const fs::path out = tmp.path() / "ui_assets.cpp";
  write_dist(dist);
  // A second script anywhere in dist breaks the one-script rule. The error must name the extra
  // file, and the output must not be created.
  write(dist / "assets/vendor-Ef3.js", "export{}");

  ToolRun run = run_tool({dist.string(), out.string()}, tmp.path());
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.exit_code, -1) << "tool did not run";
  EXPECT_NE(run.output.find("exactly one .js"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("/assets/vendor-Ef3.js"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(out));
}

TEST(EmbedTool, FailsWithoutDistOrArguments) {
  TempDir tmp;
  ToolRun missing = run_tool({(tmp.path() / "nope").string(), (tmp.path() / "o.cpp").string()}, tmp.path());
  // A missing dist exits with 1; no arguments at all gives the usage message and exit code 2.
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("no built web UI"), std::string::npos) << missing.output;

  ToolRun usage = run_tool({}, tmp.path());
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_NE(usage.output.find("usage"), std::string::npos) << usage.output;
}

}  // namespace
}  // namespace orv::embed
