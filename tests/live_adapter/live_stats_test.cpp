/*
 * Checks the JSON that live_stats_json builds from adapter state, and the reply that
 * live_stats_reply wraps around it. The first test drives an AdapterFixture through begin, pause
 * and five audio chunks, then compares the whole serialised text, which pins key order, number
 * formats and where nulls appear. The second seeds the queue and the shared pipeline counters
 * directly and reads single fields. The third feeds LiveSnapshotSlots and link times to the reply
 * builder.
 */
#include <gtest/gtest.h>

#include <limits>

#include "adapter_fixture.hpp"
#include "live/live_stats.hpp"

namespace orv::live {
namespace {

using testing::AdapterFixture;
using testing::chunk;
using testing::tone;

TEST(LiveStats, AudioUplinkCountersAndZeroPipelineBeforeFirstCopy) {
  AdapterFixture f;
  AdapterState st = f.state();
  adapter_begin(st);
  adapter_handle(st, LiveEvent{LiveEvent::Pause{true}});
  // Five chunks of 512 samples make 2560 samples, which show up as 8 packets (2560 / 320 = 8 whole
  // frames). Each chunk sent while paused counts as one muted frame. The pipeline block stays all
  // zero because no counters have been copied in yet.
  for (int i = 0; i < 5; ++i) adapter_handle(st, LiveEvent{chunk(tone(512), 1e12 + 32.0 * i, 1e12 + 32.0 * i)});
  json::Value v = live_stats_json(st);
  EXPECT_EQ(json::write(v),
            R"({"asr":"ready","audio_uplink":true,"encode_errors":0,"fed_frames":0,"fed_overrun":0,)"
            R"("mailbox_dropped":0,"muted_frames":5,"packets":8,"pipeline":{"audio_drop_samples":0,)"
            R"("audio_frames":0,"depth_floor_last":null,"depth_trim_ms":0.0,"depth_trims":0,"entry_aligns":0,)"
            R"("overflow_count":0,"reconnect_count":0,"synth_silence_frames":0,"underruns":0},"restarts_60s":0,)"
            R"("results":0,"seg":0,"ts_ms":1700000000000.0,"unready_frames":0,"worker_pid":0})");
}

TEST(LiveStats, CopiesPipelineCountersAndQueueDrops) {
  AdapterFixture f;
  // A queue of capacity 1 takes the first push and drops the second, so mailbox_dropped reads 1.
  f.queue = live_queue_new(1);
  AdapterState st = f.state();
  live_queue_push(*f.queue, LiveEvent{chunk({}, 1.0, 1.0)});
  live_queue_push(*f.queue, LiveEvent{chunk({}, 1.0, 1.0)});
  audio::PipelineCounters c;
  c.audio_frames = 7;
  // A NaN trim total must come out as JSON null rather than as a number.
  c.depth_trim_ms = std::numeric_limits<double>::quiet_NaN();
  c.depth_floor_last = 3;
  f.pipeline->store(c);
  json::Value v = live_stats_json(st);
  EXPECT_EQ(v["mailbox_dropped"], 1);
  EXPECT_EQ(v["pipeline"]["audio_frames"], 7);
  EXPECT_TRUE(v["pipeline"]["depth_trim_ms"].is_null());
  EXPECT_EQ(v["pipeline"]["depth_floor_last"], 3);
}

TEST(LiveStatsReply, SlotsModeAndLinkTimes) {
  LiveSnapshotSlots slots;
  // With empty slots every snapshot field is null. Passing 0.0 as the link time gives a null
  // rtt_ms, while hangover_ms reads 300.0.
  EXPECT_EQ(json::write(live_stats_reply(slots, "text", 0.0, 0.0)),
            R"({"asr_state":null,"capture_state":null,"hangover_ms":300.0,"mode":"text","rtt_ms":null,"stats":null})");
  slots.stats = json::Value{{"packets", 1}};
  json::Value r = live_stats_reply(slots, "text", 12.5, 450.0);
  EXPECT_EQ(r["rtt_ms"], 12.5);
  EXPECT_EQ(r["hangover_ms"], 450.0);
  EXPECT_EQ(r["stats"]["packets"], 1);
  const double inf = std::numeric_limits<double>::infinity();
  // Non-finite link times become null instead of being written as numbers.
  r = live_stats_reply(slots, "text", inf, inf);
  EXPECT_TRUE(r["rtt_ms"].is_null());
  EXPECT_TRUE(r["hangover_ms"].is_null());
}

}  // namespace
}  // namespace orv::live
