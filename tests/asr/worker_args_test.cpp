/*
 * Checks how the worker reads its positional arguments and environment. Arguments cover the local
 * model directory, rule2 and thread count, and the cloud sentence silence. The environment covers
 * the crash-injection counter, trimmed non-blank values, the cloud key and the cloud model and
 * URL. Every environment value comes from a MapEnv built in the test, so the process environment
 * plays no part.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asr/cloud_engine.hpp"
#include "asr/worker_args.hpp"
#include "platform/env.hpp"

namespace {

using namespace orv::asr;

TEST(WorkerArgs, LocalArgumentsParseStrictlyWithDefaults) {
  struct Case {
    std::vector<std::string> args;
    std::string model_dir;
    float rule2;
    std::int32_t threads;
  };
  // The positions are model dir, rule2 and threads. The model dir is kept exactly as given, spaces
  // included. An unparsable or space-padded rule2 or thread count falls back to 1.2 or 2. Threads
  // are clamped to 1..16, and arguments past the third are ignored.
  const std::vector<Case> cases = {
      {{}, "", 1.2f, 2},
      {{"models/x"}, "models/x", 1.2f, 2},
      {{" m ", "abc", "4"}, " m ", 1.2f, 4},
      {{"m", "0.1", "2.5"}, "m", 0.1f, 2},
      {{"m", "0.8", " 4"}, "m", 0.8f, 2},
      {{"m", "1.5", "+3", "extra", "ignored"}, "m", 1.5f, 3},
      {{"cloud", "2", "-1"}, "cloud", 2.0f, 1},   // too few threads: the smallest that works
      {{"m", "2", "100000"}, "m", 2.0f, 16},      // too many: capped
  };
  for (const Case& c : cases) {
    const LocalWorkerArgs a = parse_local_worker_args(c.args);
    EXPECT_EQ(a.model_dir, c.model_dir);
    EXPECT_EQ(a.rule2, c.rule2) << (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(a.num_threads, c.threads) << (c.args.size() > 2 ? c.args[2] : "");
  }
}

TEST(WorkerArgs, CloudSentenceSilenceIsRoundedAndBounded) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t ms;
  };
  // Seconds become milliseconds rounded to the nearest: 0.3334 gives 333.4 and then 333, while
  // 0.3336 gives 334. The result is bounded to 200..6000. Unparsable text or a missing argument
  // gives 1200, NaN falls to the lower bound, and infinity to the upper.
  const std::vector<Case> cases = {
      {{}, 1200},           {{"cloud"}, 1200},          {{"cloud", "abc"}, 1200},
      {{"cloud", "1.2"}, 1200}, {{"cloud", "0.1"}, 200}, {{"cloud", "10"}, 6000},
      {{"cloud", "0.8"}, 800},  {{"cloud", "0.3334"}, 333}, {{"cloud", "0.3336"}, 334}, {{"cloud", "-3"}, 200},
      {{"cloud", "NaN"}, 200},  {{"cloud", "inf"}, 6000},  {{"cloud", "1e30"}, 6000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_sentence_silence_ms(c.args), c.ms) << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
}

TEST(WorkerArgs, CrashInjectionIsReadUntrimmed) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::uint64_t> want;
  };
  // Parsed as a strict unsigned integer with no trimming, so padded, empty or negative values
  // count as unset.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt}, {"3", 3}, {"+3", 3}, {"0", 0},
      {" 3", std::nullopt}, {"3 ", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt},
  };
  for (const Case& c : cases) {
    orv::platform::MapEnv env;
    if (c.value) env.set("ASR_WORKER_CRASH_AFTER", *c.value);
    EXPECT_EQ(crash_after(env), c.want) << (c.value ? *c.value : "(unset)");
  }
}

TEST(WorkerArgs, NonBlankValuesAreTrimmedAndMustBeText) {
  // Both ASCII and Unicode white space are trimmed. Invalid UTF-8, empty values and unset names
  // all give nullopt.
  orv::platform::MapEnv env({{"A", "  key\t"}, {"B", " \u3000 "}, {"C", "\xff\xfe"}, {"D", ""}});
  EXPECT_EQ(env_nonblank(env, "A"), "key");
  EXPECT_EQ(env_nonblank(env, "B"), std::nullopt);  // ideographic space is white space too
  EXPECT_EQ(env_nonblank(env, "C"), std::nullopt);
  EXPECT_EQ(env_nonblank(env, "D"), std::nullopt);
  EXPECT_EQ(env_nonblank(env, "unset"), std::nullopt);
}

TEST(CloudStart, KeyIsTheFirstNonBlankOfThree) {
  // The names are tried in the order DESKTOP_ASR_CLOUD_KEY, ALIYUN_KEY, DASHSCOPE_API_KEY. A blank
  // value is skipped, and the chosen value is trimmed.
  orv::platform::MapEnv env({{"DESKTOP_ASR_CLOUD_KEY", "  "}, {"ALIYUN_KEY", " second "}, {"DASHSCOPE_API_KEY", "third"}});
  EXPECT_EQ(cloud_key(env), "second");
  env.set("DESKTOP_ASR_CLOUD_KEY", "first");
  EXPECT_EQ(cloud_key(env), "first");
  EXPECT_EQ(cloud_key(orv::platform::MapEnv{}), std::nullopt);
}

TEST(CloudStart, ModelAndUrlDefaultWhenBlank) {
  const std::vector<std::string> args = {"cloud", "0.5"};
  // A blank or empty model and URL take the defaults, while the silence comes from the arguments:
  // 0.5 s gives 500 ms.
  CloudSettings d = cloud_settings("k", args, orv::platform::MapEnv({{"DESKTOP_ASR_CLOUD_MODEL", " "}, {"DESKTOP_ASR_CLOUD_URL", ""}}));
  EXPECT_EQ(d.model, "fun-asr-realtime-2026-02-28");
  EXPECT_EQ(d.url, kDefaultCloudUrl);
  EXPECT_EQ(d.max_sentence_silence_ms, 500u);
  CloudSettings s = cloud_settings(
      "k", args, orv::platform::MapEnv({{"DESKTOP_ASR_CLOUD_MODEL", "m1"}, {"DESKTOP_ASR_CLOUD_URL", " ws://127.0.0.1:9/x "}}));
  EXPECT_EQ(s.model, "m1");
  EXPECT_EQ(s.url, "ws://127.0.0.1:9/x");
}

}  // namespace
