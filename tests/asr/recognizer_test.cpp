/*
 * Runs the recognizer from the loaded sherpa library against the test model, using synthetic
 * tone-and-silence signals; each fixture test begins with ORV_REQUIRE_SHERPA. SetUp loads the API
 * into api_, and make builds recognizers with a chosen rule2. run feeds 512-sample chunks and
 * decodes after each. The tests check that text only grows, when the endpoint falls, how reset and
 * zero-length feeds behave, and that creation fails without a model. A separate test covers
 * parsing of the recognizer's JSON reply.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "asr/local_recognizer.hpp"
#include "asr/sherpa_library.hpp"
#include "asr_test_env.hpp"
#include "wav_bytes.hpp"

namespace {

using namespace orv::asr;
using orv::live::RawResult;

class Recognizer : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_SHERPA();
    auto api = load_sherpa(test::orvanta_dir());
    // An ASSERT failure in SetUp skips the test body, so api_ is set whenever a test body runs.
    ASSERT_TRUE(api) << api.error().library << ": " << api.error().message;
    api_ = *api;
  }

  LocalRecognizer make(float rule2 = 1.2f) {
    auto r = recognizer_create(*api_, test::test_model_dir(), rule2, 2);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return std::move(r).value();
  }

  // Feeds `signal` in 512-sample chunks, decoding after each like the replay tool.
  static std::vector<RawResult> run(LocalRecognizer& r, const std::vector<float>& signal) {
    std::vector<RawResult> out;
    // Only whole chunks are fed, and a remainder under 512 samples is ignored. For example, 3 s at
    // 16 kHz is 48000 samples: 93 chunks with 384 left over.
    for (std::size_t pos = 0; pos + 512 <= signal.size(); pos += 512) {
      recognizer_feed(r, std::span<const float>(signal).subspan(pos, 512));
      out.push_back(recognizer_decode(r));
    }
    return out;
  }

  static std::optional<std::size_t> first_endpoint(const std::vector<RawResult>& rs) {
    for (std::size_t i = 0; i < rs.size(); ++i) {
      if (rs[i].is_endpoint) return i;
    }
    return std::nullopt;
  }

  const SherpaApi* api_ = nullptr;
};

TEST_F(Recognizer, ToneThenSilenceGivesTextThenAnEndpoint) {
  LocalRecognizer r = make();
  const std::vector<RawResult> rs = run(r, test::tone_then_silence(16000, 0.5, 2.5));
  const std::optional<std::size_t> end = first_endpoint(rs);
  ASSERT_TRUE(end);
  const RawResult& ep = rs[*end];
  EXPECT_FALSE(ep.text.empty());
  EXPECT_EQ(ep.text.substr(0, 6), "你好") << ep.text;
  EXPECT_EQ(ep.tokens.size(), ep.timestamps.size());
  EXPECT_EQ(ep.tokens.front(), "你");
  EXPECT_EQ(ep.seg_fed_samples, 0u) << "the endpoint result still carries its segment's start";
  // fed_samples counts every chunk fed so far, so the result at index k reports 512*(k+1).
  EXPECT_EQ(ep.fed_samples, 512u * (*end + 1));
  // rule2 is 1.2 s after the tone's end (0.5 s); endpoints fall on 0.32 s decode boundaries.
  const double end_s = static_cast<double>(ep.fed_samples) / 16000.0;
  // 0.32 s is 5120 samples, ten chunks. The accepted window of 1.7 s to 2.34 s means fed_samples
  // between 27200 and 37440.
  EXPECT_GE(end_s, 0.5 + 1.2);
  EXPECT_LE(end_s, 0.5 + 1.2 + 0.32 + 0.32);

  ASSERT_LT(*end + 1, rs.size());
  const RawResult& next = rs[*end + 1];
  // After an endpoint, the segment start moves to the total fed up to and including the endpoint
  // chunk.
  EXPECT_EQ(next.seg_fed_samples, ep.fed_samples) << "the next result starts the new segment";
  EXPECT_EQ(next.text, "");
  EXPECT_FALSE(next.is_endpoint);

  // Texts before the endpoint only ever grow.
  for (std::size_t i = 1; i <= *end; ++i) EXPECT_EQ(rs[i].text.rfind(rs[i - 1].text, 0), 0u) << i;
}

TEST_F(Recognizer, ShorterRule2EndsTheUtteranceSooner) {
  LocalRecognizer slow = make(1.2f);
  LocalRecognizer fast = make(0.4f);
  const std::vector<float> signal = test::tone_then_silence(16000, 0.5, 2.5);
  const auto slow_end = first_endpoint(run(slow, signal));
  const auto fast_end = first_endpoint(run(fast, signal));
  ASSERT_TRUE(slow_end && fast_end);
  // A shorter rule2 needs less trailing silence, so the first endpoint comes at an earlier chunk
  // index.
  EXPECT_LT(*fast_end, *slow_end);
}

TEST_F(Recognizer, ResetStartsANewSegment) {
  LocalRecognizer r = make();
  recognizer_reset(r);
  // A reset on a fresh recognizer leaves both counters at 0.
  EXPECT_EQ(r.fed_samples(), 0u);
  EXPECT_EQ(r.seg_fed_samples(), 0u);

  // 0.6 s of tone and no silence is 9600 samples: 18 chunks fed, 384 samples unfed.
  const std::vector<RawResult> rs = run(r, test::tone_then_silence(16000, 0.6, 0.0));
  ASSERT_FALSE(rs.back().text.empty());
  recognizer_reset(r);
  // Reset moves the segment start to the current total without changing the total.
  EXPECT_EQ(r.seg_fed_samples(), r.fed_samples());
  std::vector<float> quiet(512, 0.0f);
  recognizer_feed(r, quiet);
  const RawResult after = recognizer_decode(r);
  EXPECT_EQ(after.text, "") << "the old hypothesis is gone";
  // The quiet chunk came after the reset, so the segment start trails the total by exactly that
  // chunk's 512 samples.
  EXPECT_EQ(after.seg_fed_samples, after.fed_samples - 512);
}

TEST_F(Recognizer, ZeroSampleFeedsAreAcceptedAndDecodeNothingNew) {
  LocalRecognizer r = make();
  // An empty span is accepted and adds nothing to fed_samples.
  recognizer_feed(r, {});
  const RawResult first = recognizer_decode(r);
  EXPECT_EQ(first.fed_samples, 0u);
  EXPECT_EQ(first.decode_ms, 0.0) << "no frame was ready";
  EXPECT_EQ(first.text, "");

  run(r, test::tone_then_silence(16000, 0.6, 0.0));
  const RawResult before = recognizer_decode(r);
  // A zero-length feed after audio changes neither the count nor the text, and no decoding work is
  // done.
  recognizer_feed(r, {});
  const RawResult after = recognizer_decode(r);
  EXPECT_EQ(after.fed_samples, before.fed_samples);
  EXPECT_EQ(after.text, before.text);
  EXPECT_EQ(after.decode_ms, 0.0);
}

TEST_F(Recognizer, MissingModelFilesFailCreation) {
  // A directory that does not exist yields the fixed kRecognizerCreateFailed message.
  auto r = recognizer_create(*api_, "/nonexistent-model-dir", 1.2f, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kRecognizerCreateFailed);
}

TEST(RecognizerResult, ReplyParsing) {
  // The reply's text is trimmed at both ends but keeps its inner space. Tokens are kept exactly as
  // given. segment, start_time, is_final and words are accepted and not kept.
  EXPECT_EQ(parse_recognizer_result(R"({"text":"  你 好 \n","tokens":["你"," 好"],"timestamps":[0.00,0.32],"segment":0,)"
                                    R"("start_time":0.00,"is_final":false,"words":[]})"),
            (RecognizerResult{"你 好", {"你", " 好"}, {0.0f, 0.32f}}));
  // Every malformed reply gives an empty RecognizerResult: an empty string, null, an array, a
  // reply missing segment/start_time/is_final, a non-string text, or a non-string token.
  for (const char* bad : {"", "null", "[]", R"({"text":"a","tokens":[],"timestamps":[]})",
                          R"({"text":1,"tokens":[],"timestamps":[],"segment":0,"start_time":0,"is_final":false})",
                          R"({"text":"a","tokens":[1],"timestamps":[],"segment":0,"start_time":0,"is_final":false})"}) {
    EXPECT_EQ(parse_recognizer_result(bad), RecognizerResult{}) << bad;
  }
}

}  // namespace
