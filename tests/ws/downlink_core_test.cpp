// The downlink's rules in isolation: what a frame means, when a loss ends the session, and the
// reconnect schedule with its epochs, attempts, statuses and records.

#include <gtest/gtest.h>

#include "ws/downlink_core.hpp"

namespace orv::ws {
namespace {

// Backoff doubles from 500 ms over the first three attempts and is capped at 3000 ms from the
// fourth on.
TEST(Backoff, ScheduleOfASevenAttemptOutage) {
  std::vector<long> got;
  for (std::uint32_t a = 1; a <= 7; ++a) got.push_back(static_cast<long>(reconnect_backoff(a).count()));
  EXPECT_EQ(got, (std::vector<long>{500, 1000, 2000, 3000, 3000, 3000, 3000}));
}

// An unset value and any other text, including padded, capitalised or "off", leave reconnect on.
TEST(Backoff, OnlyExactZeroOrFalseSwitchesReconnectOff) {
  EXPECT_TRUE(reconnect_enabled(std::nullopt));
  for (const char* on : {"", "1", "true", "no", "False", " 0", "0 ", "off"}) EXPECT_TRUE(reconnect_enabled(std::string(on))) << on;
  for (const char* off : {"0", "false"}) EXPECT_FALSE(reconnect_enabled(std::string(off))) << off;
}

TEST(Reader, SessionAndPongSetLinkValues) {
  // The constructor argument is the epoch stamped into forwarded messages and records.
  ConnectionReader r(1);
  // A session frame marks the session as seen and takes hangover_ms as given, even negative; the
  // forwarded envelope wraps the message with its epoch and recv_ms, written with sorted keys and
  // recv_ms as a double.
  auto s = r.on_text(R"({"type":"session","hangover_ms":-5})", 100);
  EXPECT_TRUE(r.session_seen());
  ASSERT_TRUE(s.hangover_ms);
  EXPECT_EQ(*s.hangover_ms, -5);
  ASSERT_TRUE(s.forward);
  EXPECT_EQ(json::write(*s.forward), R"({"epoch":1,"msg":{"hangover_ms":-5,"type":"session"},"recv_ms":100.0})");
  EXPECT_EQ(s.record["t"], "down");

  // A non-numeric hangover_ms is ignored.
  EXPECT_FALSE(r.on_text(R"({"type":"session","hangover_ms":"9"})", 1).hangover_ms);

  // A pong is recorded but not forwarded; rtt is now minus client_ms, here 100 − 90 = 10.
  auto p = r.on_text(R"({"type":"pong","client_ms":90})", 100);
  EXPECT_FALSE(p.forward);
  EXPECT_EQ(p.record["t"], "down");
  ASSERT_TRUE(p.rtt_ms);
  EXPECT_EQ(*p.rtt_ms, 10);
  // An equal timestamp gives 0.001 instead of 0, while a client_ms ahead of now yields no rtt.
  EXPECT_EQ(*r.on_text(R"({"type":"pong","client_ms":100})", 100).rtt_ms, 0.001);
  EXPECT_FALSE(r.on_text(R"({"type":"pong","client_ms":101})", 100).rtt_ms);  // from the future
}

TEST(Reader, NotJsonAndBinaryAreLoggedOnly) {
  ConnectionReader r(0);
  // Unparseable text is recorded with the raw text and a non-empty parser error and not forwarded;
  // a binary frame only records its length.
  auto bad = r.on_text("{nope", 5);
  EXPECT_FALSE(bad.forward);
  EXPECT_EQ(bad.record["t"], "bad_json");
  EXPECT_EQ(bad.record["raw"], "{nope");
  EXPECT_FALSE(bad.record["err"].get<std::string>().empty());
  auto bin = r.on_binary(7, 5);
  EXPECT_EQ(json::write(bin.record), R"({"epoch":0,"len":7,"recv_ms":5.0,"t":"unexpected_binary"})");
  // Arrays, numbers and objects without a text type are forwarded.
  EXPECT_TRUE(r.on_text("[1,2]", 5).forward);
  EXPECT_TRUE(r.on_text(R"({"type":5})", 5).forward);
}

// One row of the rejection table: the frames fed in order, the fatal_reason expected afterwards,
// and how many frames report auth_lost.
struct RejectionCase {
  const char* name;
  std::vector<const char*> frames;
  std::optional<std::string> fatal_reason;
  int auth_losses;
};

// Fatal needs boolean true and only counts before a session frame; its reason is kept even when
// empty, with a default text when absent. Codes starting with "auth_" or exactly "token_in_url"
// mark auth as lost once per reader, before or after a session, and set fatal_reason to the
// frame's reason or a default text.
TEST(Reader, RejectionRules) {
  const std::vector<RejectionCase> cases = {
      {"fatal before session", {R"({"type":"error","fatal":true,"reason":"配额用完"})"}, "配额用完", 0},
      {"fatal with empty reason", {R"({"type":"error","fatal":true,"reason":""})"}, "", 0},
      {"fatal without reason", {R"({"type":"error","fatal":true})"}, "网关拒绝（无原因）", 0},
      {"fatal after session", {R"({"type":"session"})", R"({"type":"error","fatal":true,"reason":"x"})"}, std::nullopt, 0},
      {"fatal as string", {R"({"type":"error","fatal":"true","reason":"x"})"}, std::nullopt, 0},
      {"fatal as number", {R"({"type":"error","fatal":1,"reason":"x"})"}, std::nullopt, 0},
      {"auth code", {R"({"type":"error","code":"auth_expired","reason":"过期"})"}, "过期", 1},
      {"auth code after session", {R"({"type":"session"})", R"({"type":"error","code":"auth_x"})"}, "登录已失效", 1},
      {"token in url", {R"({"type":"error","code":"token_in_url"})"}, "登录已失效", 1},
      {"second auth error calls nothing", {R"({"type":"error","code":"auth_a"})", R"({"type":"error","code":"auth_b"})"}, "登录已失效", 1},
      {"four bytes is not auth", {R"({"type":"error","code":"auth"})"}, std::nullopt, 0},
      {"token_in_url prefix only", {R"({"type":"error","code":"token_in_url_x"})"}, std::nullopt, 0},
      {"code not a string", {R"({"type":"error","code":5})"}, std::nullopt, 0},
      {"fatal then auth", {R"({"type":"error","fatal":true,"code":"auth_gone","reason":"r"})"}, "r", 1},
  };
  for (const auto& c : cases) {
    ConnectionReader r(0);
    int losses = 0;
    for (const char* f : c.frames) {
      auto o = r.on_text(f, 1);
      EXPECT_TRUE(o.forward) << c.name;  // rejections are forwarded like any message
      if (o.auth_lost) ++losses;
    }
    EXPECT_EQ(r.fatal_reason(), c.fatal_reason) << c.name;
    EXPECT_EQ(losses, c.auth_losses) << c.name;
  }
}

TEST(Reader, CloseDetails) {
  ConnectionReader r(0);
  // Before any close event the detail is a default text; each later close frame or read error
  // replaces it, and a close without a code uses its own form.
  EXPECT_EQ(r.close_detail(), "对端关闭");
  r.on_close_frame(1000, "bye");
  EXPECT_EQ(r.close_detail(), "close code=1000 reason=bye");
  r.on_close_frame(4001, "");
  EXPECT_EQ(r.close_detail(), "close code=4001 reason=");
  r.on_close_frame(std::nullopt, "");
  EXPECT_EQ(r.close_detail(), "close（无 code）");
  r.on_read_error("Connection reset by peer");
  EXPECT_EQ(r.close_detail(), "读错误：Connection reset by peer");
}

TEST(Lifecycle, UserStopEndsWithClosedAndKeepsTheWriter) {
  LinkLifecycle life("u", "e", "text");
  ConnectionReader r(0);
  r.on_close_frame(1000, "bye");
  LoopOutput out;
  // The second argument marks a stop by the user: the link ends as closed with the reader's close
  // detail, the writer is kept, and one closed record is stamped with the given time.
  auto loss = life.on_loss(r, true, std::nullopt, 50, out);
  EXPECT_EQ(loss.next, LinkLifecycle::Loss::ended);
  EXPECT_FALSE(loss.clear_writer);
  ASSERT_EQ(out.statuses.size(), 1u);
  EXPECT_EQ(out.statuses[0].state, "closed");
  EXPECT_EQ(out.statuses[0].detail, "close code=1000 reason=bye");
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(json::write(out.records[0]), R"({"detail":"close code=1000 reason=bye","epoch":0,"t":"closed","ts_ms":50.0})");
}

TEST(Lifecycle, RejectionEndsWithErrorAndHint) {
  LinkLifecycle life("u", "e", "ws");
  ConnectionReader r(0);
  (void)r.on_text(R"({"type":"error","fatal":true,"reason":"版本太旧"})", 1);
  LoopOutput out;
  // A fatal rejection ends the link although reconnect is on by default: the writer is cleared,
  // the error status carries the reason and kRejectionHint, and the record keeps the reader's
  // close detail.
  auto loss = life.on_loss(r, false, std::nullopt, 50, out);
  EXPECT_EQ(loss.next, LinkLifecycle::Loss::ended);
  EXPECT_TRUE(loss.clear_writer);
  ASSERT_EQ(out.statuses.size(), 1u);
  EXPECT_EQ(out.statuses[0].state, "error");
  EXPECT_EQ(out.statuses[0].detail, "网关拒绝：版本太旧");
  EXPECT_EQ(out.statuses[0].hint, std::string(kRejectionHint));
  EXPECT_EQ(out.records[0]["t"], "rejected");
  EXPECT_EQ(out.records[0]["reason"], "版本太旧");
  EXPECT_EQ(out.records[0]["detail"], "对端关闭");
}

TEST(Lifecycle, ReconnectOffWritesLinkDownThenClosed) {
  LinkLifecycle life("u", "e", "ws");
  ConnectionReader r(0);
  LoopOutput out;
  // With reconnect switched off by "false", a link_down record comes before the closing one, and
  // the record and the status word the switch differently.
  auto loss = life.on_loss(r, false, std::string("false"), 50, out);
  EXPECT_EQ(loss.next, LinkLifecycle::Loss::ended);
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(out.records[0]["t"], "link_down");
  EXPECT_EQ(out.records[1]["detail"], "对端关闭（GW_RECONNECT=0，不重连）");
  ASSERT_EQ(out.statuses.size(), 1u);
  EXPECT_EQ(out.statuses[0].detail, "对端关闭（自动重连已关）");
}

TEST(Lifecycle, OutagesCountAttemptsAndEpochsInVirtualTime) {
  LinkLifecycle life("u", "e", "text");
  ConnectionReader r(0);
  r.on_read_error("boom");
  LoopOutput out;
  // Times are plain milliseconds passed in, so the outage runs on a virtual clock starting at
  // 1000.
  ASSERT_EQ(life.on_loss(r, false, std::nullopt, 1000, out).next, LinkLifecycle::Loss::reconnect);
  double now = 1000;
  std::vector<double> retries;
  for (int i = 0; i < 3; ++i) {
    auto a = life.next_attempt(now, out);
    retries.push_back(static_cast<double>(a.backoff.count()));
    // Each retry is dialed 10 ms after its backoff: now goes 1510, 2520, then 4530, and the first
    // two dials fail.
    now += static_cast<double>(a.backoff.count()) + 10;
    if (i < 2) life.dial_failed("连不上", now, out);
  }
  EXPECT_EQ(retries, (std::vector<double>{500, 1000, 2000}));
  // Success at 4530.4 opens epoch 1; down_ms is 4530.4 − 1000 = 3530.4, shown rounded in the
  // detail along with the attempt count.
  const std::uint32_t epoch = life.dial_ok(json::Value::object(), now + 0.4, out);
  EXPECT_EQ(epoch, 1u);

  std::vector<std::string> states;
  for (const auto& s : out.statuses) states.push_back(s.state);
  // on_loss adds no status when reconnecting; each next_attempt adds a reconnecting one, the first
  // carrying the loss detail and old epoch, the second at 1510 reporting down_ms 510.
  EXPECT_EQ(states, (std::vector<std::string>{"reconnecting", "reconnecting", "reconnecting", "open"}));
  EXPECT_EQ(out.statuses[0].detail, "读错误：boom");
  EXPECT_EQ(out.statuses[0].epoch, 0u);
  EXPECT_EQ(out.statuses[2].attempt, 3u);
  EXPECT_EQ(out.statuses[2].next_retry_ms, 2000);
  EXPECT_EQ(out.statuses[1].down_ms, 510);
  const GwStatus& open = out.statuses[3];
  EXPECT_EQ(open.epoch, 1u);
  EXPECT_EQ(open.attempt, 3u);
  EXPECT_DOUBLE_EQ(open.down_ms, 3530.4);
  EXPECT_EQ(open.detail, "重连成功（断了 3530ms / 第 3 次尝试）");

  std::vector<std::string> kinds;
  for (const auto& rec : out.records) kinds.push_back(rec["t"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"link_down", "reconnecting", "reconnect_failed", "reconnecting",
                                             "reconnect_failed", "reconnecting", "open"}));
  // backoff_ms is written as an integer, not a double.
  EXPECT_EQ(out.records[1]["backoff_ms"], 500);
  EXPECT_TRUE(out.records[1]["backoff_ms"].is_number_integer());
  EXPECT_EQ(out.records.back()["attempts"], 3);
  EXPECT_EQ(out.records.back()["reconnected"], true);
  EXPECT_EQ(out.records.back()["epoch"], 1);

  // The next outage starts again at attempt 1, about the new connection.
  LoopOutput second;
  // The reader for the new connection carries epoch 1, so the next outage counts from attempt 1
  // again and reports that epoch.
  ConnectionReader r1(epoch);
  (void)life.on_loss(r1, false, std::string("1"), now + 100, second);
  auto a = life.next_attempt(now + 100, second);
  EXPECT_EQ(a.attempt, 1u);
  EXPECT_EQ(a.backoff.count(), 500);
  EXPECT_EQ(second.statuses.back().epoch, 1u);
}

TEST(Lifecycle, StopDuringBackoff) {
  LinkLifecycle life("u", "e", "text");
  LoopOutput out;
  // Stopping during backoff, with no prior loss, still yields a closed status and a matching
  // record with a fixed detail.
  life.stopped(7, out);
  EXPECT_EQ(out.statuses.at(0).state, "closed");
  EXPECT_EQ(out.statuses.at(0).detail, "用户在重连过程中断开");
  EXPECT_EQ(out.records.at(0)["detail"], "用户在重连过程中断开");
}

}  // namespace
}  // namespace orv::ws
