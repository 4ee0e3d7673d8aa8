#include "evidence/resume_evidence.hpp"

#include <chrono>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "evidence/evidence_test_support.hpp"
#include "evidence/temp_dir.hpp"

namespace orv::evidence {
namespace {

using namespace std::chrono_literals;

TEST(ResumeEvidence, OnlyATrimmedOneAsksForTheLog) {
  struct Case {
    const char* value;  // nullptr: unset
    bool opens;
  };
  const Case cases[] = {
      {"1", true},      {" 1 ", true}, {"\t1\r\n", true}, {"\xE3\x80\x80" "1", true},
      {nullptr, false}, {"", false},   {"  ", false},     {"true", false},
      {"yes", false},   {"01", false}, {"1.0", false},    {"2", false},
      {"1 1", false},   {"\xFF" "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    platform::MapEnv env;
    if (c.value) env.set("GW_RESUME_EVIDENCE", c.value);
    test::TempDir tmp;
    std::optional<EvidenceLog> log = open_resume_evidence_log(env, tmp.path());
    ASSERT_EQ(log.has_value(), c.opens);
    if (!log) {
      EXPECT_FALSE(std::filesystem::exists(tmp.path() / "out"));
      continue;
    }
    const std::filesystem::path path = log->path;
    EXPECT_EQ(path.parent_path(), tmp.path() / "out" / "desktop");
    EXPECT_TRUE(std::regex_match(path.filename().string(),
                                 std::regex(R"(resume-[0-9]+(\.[0-9]+)?\.jsonl)")))
        << path;
    auto done = log->finished();
    log->send_line(R"({"t":"resume"})");
    log.reset();
    ASSERT_TRUE(test::ready_within(done, 10s));
    EXPECT_EQ(test::read_lines(path), std::vector<std::string>{R"({"t":"resume"})"});
  }
}

TEST(ResumeEvidence, NameCarriesTheShortestDecimalMillis) {
  EXPECT_EQ(resume_log_name(1765870000123.0), "resume-1765870000123");
  EXPECT_EQ(resume_log_name(1765870000123.25), "resume-1765870000123.25");
}

TEST(ResumeEvidence, UnopenableLogIsSimplyAbsent) {
  test::TempDir tmp;
  {
    std::ofstream f(tmp.path() / "out");
    f << "x";
  }
  platform::MapEnv env;
  env.set("GW_RESUME_EVIDENCE", "1");
  EXPECT_FALSE(open_resume_evidence_log(env, tmp.path()).has_value());
}

}  // namespace
}  // namespace orv::evidence
