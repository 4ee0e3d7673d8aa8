/*
 * Exercises evidence_log_open, which returns a log writing JSON lines to
 * base/out/desktop/<name>.jsonl through a named writer thread. finished() gives a future that
 * becomes ready once that writer ends. Each test drops the log or fills its file, waits on that
 * future with a deadline, and reads the file back. The tests cover ordering across threads, line
 * format, file modes, appending, long lines, open errors and a failing device.
 */
#include "evidence/evidence_log.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "evidence/evidence_record.hpp"
#include "evidence/evidence_test_support.hpp"
#include "evidence/temp_dir.hpp"

namespace orv::evidence {
namespace {

using namespace std::chrono_literals;
using test::read_lines;
using test::ready_within;

// Masks to permission and special bits, dropping the file type bits from st_mode.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Opens, sends `lines`, drops the log and waits for its writer to finish.
void write_log(const std::filesystem::path& base, std::string_view name,
               const std::vector<std::string>& lines) {
  std::shared_future<void> done;
  {
    // The log lives only inside this block, so leaving it lets the writer end; the future is taken
    // first so it can still be awaited.
    auto log = evidence_log_open(base, name);
    ASSERT_TRUE(log.ok()) << log.error();
    done = log->finished();
    for (const auto& l : lines) log->send_line(l);
  }
  ASSERT_TRUE(ready_within(done, 10s));
}

TEST(EvidenceLog, LinesFromManyThreadsArriveCompleteAndInSendOrder) {
  test::TempDir tmp;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 400;
  const std::string filler(300, 'x');  // batches of lines then overflow the write buffer

  std::shared_future<void> done;
  std::filesystem::path path;
  {
    auto opened = evidence_log_open(tmp.path(), "session-1765870000123");
    ASSERT_TRUE(opened.ok()) << opened.error();
    EvidenceLog log = std::move(opened).value();
    path = log.path;
    done = log.finished();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread captures its own copy of the log. All copies are gone once the threads are
      // joined and the block ends, before `done` is awaited.
      threads.emplace_back([clone = log, t, &filler] {
        for (int i = 0; i < kPerThread; ++i) {
          json::Value r = record("up");
          r["thread"] = t;
          r["seq"] = i;
          r["text"] = filler;
          clone.send(r);
        }
      });
    }
    for (auto& th : threads) th.join();
  }
  ASSERT_TRUE(ready_within(done, 20s));

  EXPECT_EQ(path, tmp.path() / "out" / "desktop" / "session-1765870000123.jsonl");
  std::vector<std::string> lines = read_lines(path);
  // 8 threads × 400 lines = 3200, so no line was lost or split in two.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // Lines from different threads may interleave, but each thread's seq must read 0, 1, 2, … in
  // file order; a 2 before a 1 fails.
  std::map<int, int> next_seq;
  for (const std::string& line : lines) {
    auto v = json::parse(line);
    ASSERT_TRUE(v.has_value()) << line.substr(0, 120);
    EXPECT_EQ((*v)["t"], "up");
    EXPECT_TRUE((*v)["ts_ms"].is_number());
    EXPECT_EQ((*v)["text"], filler);
    int t = (*v)["thread"].get<int>();
    EXPECT_EQ((*v)["seq"].get<int>(), next_seq[t]) << "thread " << t;
    next_seq[t] = (*v)["seq"].get<int>() + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next_seq[t], kPerThread);
}

TEST(EvidenceLog, RecordIsOneCompactLineWithSortedKeysAndEscapedBreaks) {
  test::TempDir tmp;
  std::shared_future<void> done;
  std::filesystem::path path;
  {
    auto log = evidence_log_open(tmp.path(), "r");
    ASSERT_TRUE(log.ok()) << log.error();
    path = log->path;
    done = log->finished();
    json::Value r = record("client", 1765870000123.5);
    r["zeta"] = 1;
    r["alpha"] = json::Value{{"y", true}, {"b", nullptr}};
    r["msg"] = "第一行\n第二行\r\n\tend";
    log->send(r);
  }
  ASSERT_TRUE(ready_within(done, 10s));

  std::vector<std::string> lines = read_lines(path);
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  // No value written contains a space, so any space would mean the output was not compact.
  EXPECT_EQ(line.find(' '), std::string::npos) << line;
  // The raw string holds the backslash escapes, so line breaks and tabs are escaped while the
  // non-ASCII text stays as raw bytes.
  EXPECT_NE(line.find(R"(第一行\n第二行\r\n\tend)"), std::string::npos) << line;  // UTF-8 as is
  // Keys in bytewise order at every level.
  auto ordered = json::Record::parse(line);
  std::vector<std::string> keys;
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "msg", "t", "ts_ms", "zeta"}));
  // The nested object is sorted too: "b" comes before "y".
  EXPECT_EQ(ordered["alpha"].begin().key(), "b");

  auto v = json::parse(line);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)["msg"], "第一行\n第二行\r\n\tend");
  EXPECT_EQ((*v)["t"], "client");
  // The fractional part of the time passed to record survives the write.
  EXPECT_DOUBLE_EQ((*v)["ts_ms"].get<double>(), 1765870000123.5);
}

TEST(EvidenceLog, CreatesPrivateDirectoriesAndFile) {
  test::TempDir tmp;
  const std::filesystem::path base = tmp.path() / "not" / "yet";
  write_log(base, "modes", {R"({"t":"open"})"});

  // Every directory created, including "not" above the base, gets 0700, and the file gets 0600.
  EXPECT_EQ(mode_of(tmp.path() / "not"), 0700u);
  EXPECT_EQ(mode_of(base), 0700u);
  EXPECT_EQ(mode_of(base / "out"), 0700u);
  EXPECT_EQ(mode_of(base / "out" / "desktop"), 0700u);
  EXPECT_EQ(mode_of(base / "out" / "desktop" / "modes.jsonl"), 0600u);
}

// Names of this process's threads.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  // /proc/self/task has one entry per thread, and its comm file holds the thread name with a
  // trailing newline.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = test::read_file(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

TEST(EvidenceLog, WriterThreadIsNamed) {
  test::TempDir tmp;
  auto log = evidence_log_open(tmp.path(), "named");
  ASSERT_TRUE(log.ok()) << log.error();
  auto deadline = std::chrono::steady_clock::now() + 10s;
  bool found = false;
  // Polls for up to 10 seconds, since the writer may not yet carry its name when open returns.
  while (!found && std::chrono::steady_clock::now() < deadline) {
    auto names = thread_names();
    found = std::find(names.begin(), names.end(), "evidence-writer") != names.end();
    if (!found) std::this_thread::yield();
  }
  EXPECT_TRUE(found);
}

TEST(EvidenceLog, ReopeningAppendsToTheExistingFile) {
  test::TempDir tmp;
  // The second open adds to the file rather than replacing it, giving three lines in send order.
  write_log(tmp.path(), "again", {R"({"n":1})"});
  write_log(tmp.path(), "again", {R"({"n":2})", R"({"n":3})"});
  EXPECT_EQ(read_lines(tmp.path() / "out" / "desktop" / "again.jsonl"),
            (std::vector<std::string>{R"({"n":1})", R"({"n":2})", R"({"n":3})"}));
}

TEST(EvidenceLog, LinesLongerThanTheBufferStayIntactAndInOrder) {
  test::TempDir tmp;
  // A line several times 8192 bytes long plus an uneven remainder, sent twice between short lines.
  const std::string big = R"({"t":")" + std::string(3 * 8192 + 17, 'b') + R"("})";
  const std::vector<std::string> sent = {R"({"n":1})", big, R"({"n":2})", big, R"({"n":3})"};
  write_log(tmp.path(), "big", sent);
  EXPECT_EQ(read_lines(tmp.path() / "out" / "desktop" / "big.jsonl"), sent);
}

TEST(EvidenceLog, UnusableBaseDirectoryReturnsTheSystemError) {
  test::TempDir tmp;
  {
    std::ofstream f(tmp.path() / "out");  // "out" is a regular file: no directory can go there
    f << "x";
  }
  auto log = evidence_log_open(tmp.path(), "nope");
  ASSERT_FALSE(log.ok());
  // The error is the system message for ENOTDIR, not a custom text.
  EXPECT_EQ(log.error(), std::error_code(ENOTDIR, std::system_category()).message());

  // Something other than a directory in place of the log file itself.
  test::TempDir tmp2;
  // A directory named like the log file makes the open fail with EISDIR.
  std::filesystem::create_directories(tmp2.path() / "out" / "desktop" / "dir.jsonl");
  auto log2 = evidence_log_open(tmp2.path(), "dir");
  ASSERT_FALSE(log2.ok());
  EXPECT_EQ(log2.error(), std::error_code(EISDIR, std::system_category()).message());
}

TEST(EvidenceLog, WriteFailureEndsTheWriterQuietly) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  test::TempDir tmp;
  std::filesystem::create_directories(tmp.path() / "out" / "desktop");
  // The symlink lets the open succeed while every write to it fails.
  std::filesystem::create_symlink("/dev/full", tmp.path() / "out" / "desktop" / "full.jsonl");

  auto log = evidence_log_open(tmp.path(), "full");
  ASSERT_TRUE(log.ok()) << log.error();
  // A failed flush keeps the bytes buffered; once more than the buffer's worth is pending the
  // write itself fails and the writer ends, although a sender is still alive.
  const std::string line = R"({"t":")" + std::string(200, 'u') + R"("})";
  for (int i = 0; i < 100; ++i) log->send_line(line);
  // The writer ends while `log` is still alive, so its end here comes from the failing writes
  // alone.
  ASSERT_TRUE(ready_within(log->finished(), 10s));
  // Sends after the writer ended are accepted and discarded.
  for (int i = 0; i < 1000; ++i) log->send(record("dropped"));  // neither blocks nor crashes
}

}  // namespace
}  // namespace orv::evidence
