// The session switches: gw_startup's reply and the replay gap.

#include <gtest/gtest.h>

#include "json/json.hpp"
#include "ws/session_settings.hpp"

namespace orv::ws {
namespace {

// Fixed gateway setting whose source "env" is what the startup record reports as url_source.
gateway::GatewaySettingResult env_setting() { return gateway::GatewaySetting{"ws://gw.test/v1/session", "env"}; }
gateway::GatewayEndpointResult endpoint() {
  return gateway::GatewayEndpoint{"ws://gw.test/v1/session", "http://gw.test", false, false};
}

// Builds the startup record from only the given variables, with the fixed setting and endpoint, so
// each test changes just the switches it names.
json::Record startup(std::map<std::string, std::string, std::less<>> vars) {
  return startup_settings(platform::MapEnv(std::move(vars)), env_setting(), endpoint());
}

// Keys come out in declaration order, not sorted. With nothing set, mode is "text", autoconnect
// false, reconnect true, and the two optional switches are null.
TEST(Startup, DefaultsInDeclaredOrder) {
  EXPECT_EQ(json::write(startup({})),
            R"({"url":"ws://gw.test/v1/session","url_source":"env","mode":"text","autoconnect":false,)"
            R"("reconnect":true,"card_retry_ms":null,"ui_mutate":null})");
}

TEST(Startup, EachSwitch) {
  // The boolean switches change only on exactly "1" or "0": "TRUE" leaves autoconnect at false and
  // "no" leaves reconnect at true.
  EXPECT_EQ(startup({{"GW_AUTOCONNECT", "TRUE"}})["autoconnect"], false);
  EXPECT_EQ(startup({{"GW_AUTOCONNECT", "1"}})["autoconnect"], true);
  EXPECT_EQ(startup({{"GW_RECONNECT", "no"}})["reconnect"], true);
  EXPECT_EQ(startup({{"GW_RECONNECT", "0"}})["reconnect"], false);
  // The retry delay allows surrounding spaces and a leading plus; a negative or empty value gives
  // null.
  EXPECT_EQ(startup({{"GW_CARD_RETRY_MS", " 1500 "}})["card_retry_ms"], 1500);
  EXPECT_EQ(startup({{"GW_CARD_RETRY_MS", "+7"}})["card_retry_ms"], 7);
  EXPECT_TRUE(startup({{"GW_CARD_RETRY_MS", "-1"}})["card_retry_ms"].is_null());
  EXPECT_TRUE(startup({{"GW_CARD_RETRY_MS", ""}})["card_retry_ms"].is_null());
  // A whitespace-only mutate value gives null, but any other value is kept untrimmed, leading
  // space included.
  EXPECT_TRUE(startup({{"GW_UI_MUTATE", "   "}})["ui_mutate"].is_null());
  EXPECT_EQ(startup({{"GW_UI_MUTATE", " show_provisional"}})["ui_mutate"], " show_provisional");
  // Mode is passed through untrimmed, even when empty; only the byte 0xff, which is never valid
  // UTF-8, falls back to "text".
  EXPECT_EQ(startup({{"GW_MODE", ""}})["mode"], "");
  EXPECT_EQ(startup({{"GW_MODE", " local"}})["mode"], " local");
  EXPECT_EQ(startup({{"GW_MODE", "\xff"}})["mode"], "text");
}

// A failed endpoint still shows the setting's own URL, even an ftp one; if the setting itself is
// unreadable, a fixed placeholder is shown and url_source reports "file".
TEST(Startup, AddressWhenTheSettingIsBad) {
  gateway::GatewayEndpointResult bad = err(gateway::GatewayConfigError{"地址不对", "bad_gateway_url"});
  EXPECT_EQ(gateway_url(gateway::GatewaySetting{"ftp://x", "file"}, bad), "ftp://x");
  gateway::GatewaySettingResult unread = err(gateway::GatewayConfigError{"读不了", "bad_gateway_url"});
  EXPECT_EQ(gateway_url(unread, bad), "（gateway.json 无效）");
  EXPECT_EQ(startup_settings(platform::MapEnv(), unread, bad)["url_source"], "file");
}

// Only digits with an optional leading plus parse, over the full uint64 range, and 0 is kept.
// Spaces, units, a lone plus, a minus sign, or 2^64 (one past the maximum) all fall back to 3.
TEST(ReplayGap, ParsedExactlyAsSet) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t want;
  };
  for (const Case& c : {Case{std::nullopt, 3}, Case{"+5", 5}, Case{"0", 0}, Case{"-5", 3}, Case{"5ms", 3},
                        Case{"", 3}, Case{" 5", 3}, Case{"+", 3}, Case{"18446744073709551616", 3},
                        Case{"18446744073709551615", 18446744073709551615ull}}) {
    // A new environment for each case, so the unset case sees no variable from the one before.
    platform::MapEnv env;
    if (c.value) env.set("GW_REPLAY_GAP_MS", *c.value);
    EXPECT_EQ(replay_gap_ms(env), c.want) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace orv::ws
