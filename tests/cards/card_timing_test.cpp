/*
 * Timing tests through CardRig. GW_CARD_DELAY_MS adds a wait to each lookup that shows up in the
 * record's delay_ms and took_ms, and an invalid value falls back to no delay. GW_CARD_TIMEOUT_S
 * makes a slow gateway end in a client_timeout answer well before the server replies.
 */
#include <gtest/gtest.h>

#include "card_rig.hpp"

namespace orv::cards {
namespace {

using namespace std::chrono_literals;
using testing::answer_json;
using testing::CardRig;

TEST(CardTiming, DelayIsAppliedAndRecorded) {
  CardRig rig;
  rig.serve(devgw::Response::json(200, "{}"));
  // Spaces and one leading '+' are allowed, so this parses as 400.
  rig.env.set("GW_CARD_DELAY_MS", " +400 ");
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig.card("x").ok());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
  EXPECT_EQ(rig.records.at(0)["delay_ms"], 400);
  EXPECT_GE(rig.records.at(0)["took_ms"].get<double>(), 400.0);

  // Invalid delays fall back to 0 without failing the lookup.
  for (const char* bad : {"-400", "4oo"}) {
    rig.env.set("GW_CARD_DELAY_MS", bad);
    ASSERT_TRUE(rig.card("x").ok());
    EXPECT_EQ(rig.records.back()["delay_ms"], 0) << bad;
  }
}

TEST(CardTiming, SlowGatewayGivesClientTimeoutWithTheCurrentSetting) {
  CardRig rig;
  devgw::Response slow = devgw::Response::json(200, "{}");
  // The server waits 4 s before sending headers, so with a 1 s timeout the client must give up
  // first, well inside the 3 s bound below.
  slow.delay_before_headers = 4s;
  rig.serve(slow);
  rig.env.set("GW_CARD_TIMEOUT_S", "1");
  auto t0 = std::chrono::steady_clock::now();
  json::Value e = answer_json(rig.card("x"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_EQ(e["kind"], "client_timeout");
  EXPECT_EQ(e["status"], 0);
  // The reason states the waited seconds and names the variable that sets them.
  EXPECT_TRUE(e["reason"].get<std::string>().starts_with("等了 1s 还没回来，客户端这边先放弃了（GW_CARD_TIMEOUT_S）。"));
  EXPECT_EQ(rig.records.at(0)["err_kind"], "client_timeout");
}

}  // namespace
}  // namespace orv::cards
