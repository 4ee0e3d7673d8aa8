/*
 * Tests the demo gateway's card support: form_value query decoding, the shape every built-in demo
 * card must have, and a lookup through install_demo_cards behind DemoAuth, first with login
 * required and no token, then with login off.
 */
#include <gtest/gtest.h>

#include "card_rig.hpp"
#include "cli/demo_accounts.hpp"
#include "cli/demo_cards.hpp"

namespace orv::cards {
namespace {

using testing::answer_json;
using testing::CardRig;

TEST(DemoCards, FormValueDecodes) {
  // '+' decodes to a space and %XX to bytes; a key without '=' or an absent key gives an empty
  // string, and a '%' without hex digits is kept as is.
  EXPECT_EQ(devgw::form_value("a=1&term=%E5%B9%82%E7%AD%89+x&b", "term"), "幂等 x");
  EXPECT_EQ(devgw::form_value("term", "term"), "");
  EXPECT_EQ(devgw::form_value("x=1", "term"), "");
  EXPECT_EQ(devgw::form_value("term=100%", "term"), "100%");
}

TEST(DemoCards, EveryDemoCardHasTheFieldsThePanelReads) {
  for (const auto& c : devgw::demo_cards()) {
    auto v = json::parse(c.card_json);
    ASSERT_TRUE(v && v->is_object()) << c.term;
    for (const char* k : {"source", "definition", "why", "tier"}) EXPECT_TRUE((*v)[k].is_string()) << c.term << k;
    for (const char* k : {"followups", "tips"}) EXPECT_TRUE((*v)[k].is_array()) << c.term << k;
    EXPECT_TRUE((*v)["reviewed"].is_boolean()) << c.term;
  }
}

// The desktop's card lookup against the demo gateway's route, logged out and logged in.
TEST(DemoCards, LookupThroughTheDemoRoute) {
  CardRig rig;
  devgw::DemoAuth auth(devgw::builtin_accounts(), true);
  auth.install(*rig.server);
  devgw::install_demo_cards(*rig.server, auth);

  json::Value refused = answer_json(rig.card("RAG"));
  // With login required and no stored token, the demo route answers 401.
  EXPECT_EQ(refused["status"], 401);

  rig.store.replace(gateway::AuthSession{"demo-token", nullptr});
  devgw::DemoAuth open(devgw::builtin_accounts(), false);
  // Cards are installed again with login off, so the made-up token is sent but never checked.
  devgw::install_demo_cards(*rig.server, open);
  CommandResult hit = rig.card("幂等");
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(answer_json(hit)["tier"], "llm");
  json::Value miss = answer_json(rig.card("不存在的词"));
  EXPECT_EQ(miss["kind"], "not_found");
  EXPECT_EQ(miss["status"], 404);
  // A term that is not in the demo set answers 404 not_found with origin kb.
  EXPECT_EQ(miss["origin"], "kb");
}

}  // namespace
}  // namespace orv::cards
