// The uplink's work in virtual time: packets and frames to the writer or counted while down, the
// partial re-send rule, pings, status and statistics records, and the resync of a new connection.

#include <gtest/gtest.h>

#include "uplink/uplink_core.hpp"

namespace orv::uplink {
namespace {

using live::LiveMessage;
using live::Transcript;

// Builds an UplinkCore over a writer slot, link state and snapshot, with sinks that collect
// records and events into vectors and read the clock from now, so tests control time by assigning
// it. The first writer is installed and the connection counter set to 1 before the core exists.
// reconnect() later raises the counter, which is the change check_connection reacts to.
struct Harness {
  Harness() {
    writer = std::make_shared<ws::WriterSlot>();
    link = std::make_shared<ws::LinkState>(writer);
    snapshot = std::make_shared<live::LiveSnapshot>();
    connect();
    link->set_connection_counter(1);
    UplinkSinks sinks;
    sinks.record = [this](const json::Value& r) { records.push_back(r); };
    sinks.emit = [this](const json::Value& p) { events.push_back(p); };
    sinks.now = [this] { return now; };
    core = std::make_unique<UplinkCore>(link, snapshot, std::move(sinks));
  }

  // A new connection's writer (its receiver stands for the gateway).
  void connect() {
    auto [tx, rx] = ws::make_channel<ws::WsMessage>();
    writer->install(std::move(tx));
    gateway = std::move(rx);
  }
  void reconnect(std::uint32_t epoch) {
    // The new writer and the epoch are in place before the counter is raised, so a later
    // check_connection sees the new connection complete.
    connect();
    link->set_epoch(epoch);
    link->raise_connection_counter();
  }

  // Text frames the gateway got, parsed; binary frames as "<bin n>".
  std::vector<json::Value> sent() {
    std::vector<json::Value> out;
    // Drains everything queued for the gateway without blocking.
    while (auto m = gateway.try_receive()) {
      if (auto* t = std::get_if<ws::WsText>(&*m)) {
        out.push_back(*json::parse(t->text));
      } else {
        out.push_back("<bin " + std::to_string(std::get<ws::WsBinary>(*m).bytes.size()) + ">");
      }
    }
    return out;
  }

  // Every partial gets decode_ms 1.5, which records carry but frames do not.
  Transcript partial(std::uint64_t seg, std::string text, double asr_ms) {
    Transcript t;
    t.seg = seg;
    t.text = std::move(text);
    t.asr_ms = asr_ms;
    t.decode_ms = 1.5;
    return t;
  }

  std::shared_ptr<ws::WriterSlot> writer;
  std::shared_ptr<ws::LinkState> link;
  std::shared_ptr<live::LiveSnapshot> snapshot;
  ws::WriterReceiver gateway;
  std::unique_ptr<UplinkCore> core;
  std::vector<json::Value> records;
  std::vector<json::Value> events;
  // Milliseconds reported as ts_ms, send_ms and client_ms. 1000 is written as 1000.0.
  double now = 1000;
};

TEST(Uplink, OpusGoesOutWhileUpAndIsCountedWhileDown) {
  Harness h;
  h.core->on_message(LiveMessage{LiveMessage::Opus{live::OpusPacket(20, 1)}});
  EXPECT_EQ(h.sent(), (std::vector<json::Value>{"<bin 20>"}));
  (void)h.writer->take();
  // With the writer taken out of its slot the link is down, so these two packets are only counted,
  // not sent.
  h.core->on_message(LiveMessage{LiveMessage::Opus{live::OpusPacket(20, 1)}});
  h.core->on_message(LiveMessage{LiveMessage::Opus{live::OpusPacket(20, 1)}});
  EXPECT_EQ(h.core->dropped_while_down(), 2u);
  EXPECT_TRUE(h.records.empty());  // nothing per packet
}

TEST(Uplink, PingsCountUpAndNeedNoRecord) {
  Harness h;
  h.core->on_ping();
  h.now = 3000;
  h.core->on_ping();
  auto sent = h.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::write(sent[0]), R"({"client_ms":1000.0,"id":1,"type":"ping"})");
  EXPECT_EQ(sent[1]["id"], 2);
  (void)h.writer->take();
  h.core->on_ping();  // lost silently
  // Unlike packets and frames, pings do not add to the dropped count.
  EXPECT_EQ(h.core->dropped_while_down(), 0u);
  EXPECT_TRUE(h.records.empty());
}

// The interval is two seconds from the last actual send: t0 + 1999ms is not due but t0 + 2s is,
// and a send at 7s moves the next one to 9s rather than to a missed 4s slot.
TEST(Uplink, PingScheduleDelaysAfterALateTick) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 10s;
  PingSchedule ping(t0);
  EXPECT_TRUE(ping.due(t0));  // the first at once
  ping.sent(t0);
  EXPECT_FALSE(ping.due(t0 + 1999ms));
  EXPECT_TRUE(ping.due(t0 + 2s));
  ping.sent(t0 + 7s);  // late: the next is two seconds after it, no burst
  EXPECT_FALSE(ping.due(t0 + 8s));
  EXPECT_EQ(ping.next(), t0 + 9s);
}

// Status goes to the gateway and is recorded with sent. A local event is recorded and emitted with
// src client but not sent. Stats are only recorded. All three carry the link's epoch, here 4.
TEST(Uplink, StatusEventAndStatsMessages) {
  Harness h;
  h.link->set_epoch(4);
  h.core->on_message(LiveMessage{LiveMessage::Status{json::Value{{"type", "capture_status"}}}});
  h.core->on_message(LiveMessage{LiveMessage::Event{json::Value{{"type", "capture_state"}}}});
  h.core->on_message(LiveMessage{LiveMessage::Stats{json::Value{{"packets", 3}}}});
  EXPECT_EQ(h.sent(), (std::vector<json::Value>{json::Value{{"type", "capture_status"}}}));
  ASSERT_EQ(h.records.size(), 3u);
  EXPECT_EQ(json::write(h.records[0]),
            R"({"epoch":4,"msg":{"type":"capture_status"},"sent":true,"t":"up","ts_ms":1000.0})");
  EXPECT_EQ(json::write(h.records[1]),
            R"({"epoch":4,"msg":{"type":"capture_state"},"resync":false,"t":"local","ts_ms":1000.0})");
  EXPECT_EQ(json::write(h.records[2]), R"({"epoch":4,"stats":{"packets":3},"t":"live_stats","ts_ms":1000.0})");
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(json::write(h.events[0]),
            R"({"epoch":4,"msg":{"type":"capture_state"},"recv_ms":1000.0,"src":"client"})");
}

// seq counts frames across segments. feed_ms is null when unset. rtt_ms appears only once the link
// has a value and is rounded to three decimals, so 12.34567 becomes 12.346. The record keeps
// decode_ms and the exact frame that was sent.
TEST(Uplink, AsrFrameShapeAndRtt) {
  Harness h;
  Transcript t = h.partial(4, "你好", 500);
  t.last_audio_ms = 450;
  h.core->on_message(LiveMessage{t});
  h.link->set_rtt_ms(12.34567);
  t.text = "你好吗";
  t.reason = "endpoint";
  t.final = true;
  h.core->on_message(LiveMessage{t});
  auto sent = h.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::write(sent[0]),
            R"({"final":false,"seg":4,"seq":1,"t":{"asr_ms":500.0,"feed_ms":null,"last_audio_ms":450.0,)"
            R"("send_ms":1000.0},"text":"你好","type":"asr","unchanged":false})");
  EXPECT_EQ(sent[1]["rtt_ms"], 12.346);
  EXPECT_EQ(sent[1]["reason"], "endpoint");
  EXPECT_EQ(sent[1]["seq"], 2);
  EXPECT_EQ(h.records[0]["decode_ms"], 1.5);
  EXPECT_EQ(h.records[0]["msg"], sent[0]);
}

// The sequence numbers of the frames sent for a series of partials of one segment.
std::vector<std::pair<std::uint64_t, bool>> resends(Harness& h, const std::vector<std::pair<std::string, double>>& partials) {
  // All partials use segment 4. Partials the re-send rule skips produce no frame, so they simply
  // do not appear in the result.
  for (const auto& [text, asr_ms] : partials) h.core->on_message(LiveMessage{h.partial(4, text, asr_ms)});
  std::vector<std::pair<std::uint64_t, bool>> out;
  for (const auto& f : h.sent()) out.emplace_back(f["seq"].get<std::uint64_t>(), f["unchanged"].get<bool>());
  return out;
}

// An identical text is held back and re-sent only as asr_ms passes thresholds derived from the
// hangover H. With H = 300, frames go out at 0, 300, 364 and 2000, while 299, 363 and 460 send
// nothing.
TEST(Uplink, UnchangedPartialRule) {
  using V = std::vector<std::pair<std::uint64_t, bool>>;
  {
    Harness h;  // H = 300: nothing before 300 ms, then one re-send
    EXPECT_EQ(resends(h, {{"a", 0}, {"a", 299}, {"a", 300}, {"a", 363}, {"a", 364}, {"a", 460}, {"a", 2000}}),
              (V{{1, false}, {2, true}, {3, true}, {4, true}}));
  }
  {
    Harness h;  // thresholds passed at once give one re-send, and no more after it
    EXPECT_EQ(resends(h, {{"a", 0}, {"a", 470}, {"a", 900}}), (V{{1, false}, {2, true}}));
  }
  {
    Harness h;  // the gateway's hangover replaces the default; a new text starts over
    h.link->set_hangover_ms(100);
    // b is first sent at 150, so with H = 100 its re-send comes at 250 and not at 249: timing
    // restarts with each new text.
    EXPECT_EQ(resends(h, {{"a", 0}, {"a", 100}, {"b", 150}, {"b", 249}, {"b", 250}}),
              (V{{1, false}, {2, true}, {3, false}, {4, true}}));
  }
  {
    Harness h;  // a non-positive hangover counts as 300
    h.link->set_hangover_ms(-5);
    EXPECT_EQ(resends(h, {{"a", 0}, {"a", 299}, {"a", 300}}), (V{{1, false}, {2, true}}));
  }
}

TEST(Uplink, EmptyPartialsAndFinals) {
  Harness h;
  h.core->on_message(LiveMessage{h.partial(3, "", 0)});
  EXPECT_TRUE(h.sent().empty());  // nothing sent for a segment yet
  h.core->on_message(LiveMessage{h.partial(3, "x", 1)});
  // An empty text after x differs from x, so it is sent as a changed frame.
  h.core->on_message(LiveMessage{h.partial(3, "", 2)});
  auto sent = h.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["text"], "");

  // A final of segment 7 forgets 7 and below: a later partial of 6 is new again.
  h.core->on_message(LiveMessage{h.partial(6, "six", 3)});
  Transcript fin = h.partial(7, "", 4);
  fin.final = true;
  h.core->on_message(LiveMessage{fin});
  // Without the final this repeat, 2 ms after the first, would fall inside the hangover and send
  // nothing. Its presence as sent[2] shows the segment was forgotten.
  h.core->on_message(LiveMessage{h.partial(6, "six", 5)});
  sent = h.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1]["final"], true);  // sent although empty
  EXPECT_EQ(sent[2]["unchanged"], false);
}

// While down, frames and packets add to one count, here 2, and records mark sent false. After the
// reconnect, check_connection replays the snapshot: capture and ASR state go out as local events
// with resync true, and capture status goes to the gateway. A final up_dropped_while_down record
// reports n = 2, and the count resets to 0.
TEST(Uplink, FramesWhileDownAreCountedAndReportedAtTheNextConnection) {
  Harness h;
  h.snapshot->set_capture(json::Value{{"type", "capture_state"}}, json::Value{{"type", "capture_status"}});
  h.snapshot->set_asr_state(json::Value{{"type", "asr_state"}});
  h.core->on_message(LiveMessage{h.partial(1, "a", 0)});
  (void)h.sent();
  (void)h.writer->take();
  h.core->on_message(LiveMessage{h.partial(1, "ab", 10)});
  h.core->on_message(LiveMessage{LiveMessage::Opus{live::OpusPacket(16, 1)}});
  EXPECT_EQ(h.records.back()["sent"], false);
  EXPECT_EQ(h.core->dropped_while_down(), 2u);
  h.core->check_connection();  // nothing new yet
  EXPECT_EQ(h.core->dropped_while_down(), 2u);

  h.records.clear();
  h.reconnect(1);
  // The raised counter marks the connection as new. Replayed events carry epoch 1, which
  // reconnect(1) set.
  h.core->check_connection();
  ASSERT_EQ(h.events.size(), 2u);
  EXPECT_EQ(h.events[0]["msg"]["type"], "capture_state");
  EXPECT_EQ(h.events[1]["msg"]["type"], "asr_state");
  EXPECT_EQ(h.events[0]["epoch"], 1);
  EXPECT_EQ(h.sent(), (std::vector<json::Value>{json::Value{{"type", "capture_status"}}}));
  ASSERT_EQ(h.records.size(), 4u);
  EXPECT_EQ(h.records[0]["resync"], true);
  EXPECT_EQ(h.records[2]["t"], "up");
  EXPECT_EQ(json::write(h.records[3]), R"({"epoch":1,"n":2,"t":"up_dropped_while_down","ts_ms":1000.0})");
  EXPECT_EQ(h.core->dropped_while_down(), 0u);

  // The maps were cleared: the running segment's partial goes out as new.
  h.core->on_message(LiveMessage{h.partial(1, "ab", 20)});
  EXPECT_EQ(h.sent().at(0)["unchanged"], false);
}

TEST(Uplink, EndRecord) {
  // on_ended writes a single live_ended record carrying only the time.
  Harness h;
  h.core->on_ended();
  EXPECT_EQ(json::write(h.records.at(0)), R"({"t":"live_ended","ts_ms":1000.0})");
}

}  // namespace
}  // namespace orv::uplink
