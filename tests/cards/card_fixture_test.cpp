/*
 * Tests fixture_lookup, which reads a JSON file with a top-level `cards` object and returns the
 * value stored under an exact term, and the card command that answers from that file when
 * GW_CARD_FIXTURE is set. Each test works in its own temp directory named from the process id and
 * test name. SetUp creates the directory and TearDown removes it, so files written by one test
 * never reach another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "card_rig.hpp"
#include "cards/card_fixture.hpp"

namespace orv::cards {
namespace {

using testing::answer_json;
using testing::CardRig;

class CardFixtureFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("orv-cards-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    auto p = (dir / name).string();
    std::ofstream(p) << text;
    return p;
  }
  std::filesystem::path dir;
};

// A missing file, unparsable JSON, and a `cards` that is not an object (an array, a top-level
// array, an absent key) all give kind "fixture" with status 0. The parse failure adds the parser's
// detail after its prefix.
TEST_F(CardFixtureFile, Failures) {
  const std::string missing = (dir / "missing.json").string();
  auto r = fixture_lookup(missing, "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "fixture");
  EXPECT_EQ(r.error().status, 0);
  EXPECT_TRUE(r.error().reason.starts_with("夹具读不了 " + missing + "："));

  const std::string bad = write("bad.json", "{\"cards\":");
  r = fixture_lookup(bad, "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "fixture");
  EXPECT_TRUE(r.error().reason.starts_with("夹具不是合法 JSON " + bad + "："));
  EXPECT_GT(r.error().reason.size(), ("夹具不是合法 JSON " + bad + "：").size());

  for (const char* text : {R"({"cards":[1]})", R"([{"cards":{}}])", R"({"other":{}})"}) {
    const std::string p = write("nocards.json", text);
    r = fixture_lookup(p, "x");
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), (CardError{"fixture", "夹具 " + p + " 里没有 `cards` 对象", "", 0})) << text;
  }
}

// The lookup is an exact key match, so "rag" misses "RAG". A null card counts as a hit. The miss
// message counts the three entries in `cards` and ignores the sibling key "x".
TEST_F(CardFixtureFile, HitAndMiss) {
  const std::string p = write("cards.json", R"({"cards":{"RAG":{"title":"检索增强"},"向量 库":[1,2],"n":null},"x":1})");
  auto hit = fixture_lookup(p, "向量 库");
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(*hit, json::Value::array({1, 2}));
  auto null_card = fixture_lookup(p, "n");
  ASSERT_TRUE(null_card.ok());
  EXPECT_TRUE(null_card->is_null());
  auto miss = fixture_lookup(p, "rag");
  ASSERT_FALSE(miss.ok());
  EXPECT_EQ(miss.error(), (CardError{"not_found", "夹具 " + p + " 里没有术语「rag」（夹具共 3 条）", "", 404}));
}

// With the fixture variable set, the command answers from the file even though the endpoint and
// stored session are broken. It records src as the fixture path, and the server journal and client
// use count stay empty.
TEST_F(CardFixtureFile, CommandUsesFixtureWithoutGatewayOrLogin) {
  CardRig rig;
  const std::string p = write("cards.json", R"({"cards":{"RAG":{"title":"检索增强"}}})");
  rig.env.set("GW_CARD_FIXTURE", p);
  rig.endpoint = err(gateway::GatewayConfigError{"地址不对", "bad_gateway_url"});  // not consulted
  rig.store.replace(gateway::AuthSession{"bad\ntoken", nullptr});               // not consulted

  CommandResult ok = rig.card("RAG", 3);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().text, R"({"title":"检索增强"})");
  CommandResult miss = rig.card("LLM", 4);
  ASSERT_FALSE(miss.ok());
  EXPECT_EQ(answer_json(miss)["kind"], "not_found");
  EXPECT_EQ(answer_json(miss)["status"], 404);

  ASSERT_EQ(rig.records.size(), 2u);
  EXPECT_EQ(rig.records[0]["src"], "fixture:" + p);
  EXPECT_EQ(rig.records[0]["ok"], true);
  EXPECT_EQ(rig.records[1]["ok"], false);
  EXPECT_EQ(rig.records[1]["err_kind"], "not_found");
  EXPECT_EQ(rig.records[1]["err_status"], 404);
  EXPECT_EQ(rig.records[1]["err_origin"], "");
  EXPECT_TRUE(rig.server->journal().empty());
  EXPECT_EQ(rig.client_uses, 0);
}

}  // namespace
}  // namespace orv::cards
