/*
 * Tests LiveQueue, which holds at most 64 waiting audio chunks by default. Pushing one more
 * displaces the oldest waiting chunk and counts it in dropped(), while other events keep their
 * place and are never bounded. audio_pending() follows only the audio in the queue, so pops of
 * other events leave it alone. With concurrent producers each producer's order survives, and every
 * chunk ends up either consumed or counted as dropped.
 */
#include "live/live_queue.hpp"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orv::live {
namespace {

// 512 frames of a constant sample; chunks compare by content, and `seq` is what tells them apart.
LiveEvent audio(std::uint64_t seq) {
  AudioChunk c;
  c.samples.assign(512, 0.25f);
  c.seq = seq;
  c.frames = 512;
  return LiveEvent{std::move(c)};
}

LiveEvent pause(bool paused) { return LiveEvent{LiveEvent::Pause{paused}}; }

LiveEvent worker_exited(std::uint64_t generation) {
  return LiveEvent{LiveEvent::Worker{generation, WorkerOutput{WorkerOutput::Exited{}}}};
}

// A compact picture of the queue's content: audio as its seq, others as negative markers.
constexpr std::int64_t kPause = -1;
constexpr std::int64_t kWorker = -2;

// Maps the queue's content to numbers in pop order, with -99 for any other kind of event. It stops
// early if pop returns nothing, which a pop that timed out can do.
std::vector<std::int64_t> drain(LiveQueue& q) {
  std::vector<std::int64_t> out;
  while (q.size() > 0) {
    std::optional<LiveEvent> e = live_queue_pop(q);
    if (!e) break;
    if (const auto* c = std::get_if<AudioChunk>(&e->kind)) {
      out.push_back(static_cast<std::int64_t>(c->seq));
    } else if (std::holds_alternative<LiveEvent::Pause>(e->kind)) {
      out.push_back(kPause);
    } else if (std::holds_alternative<LiveEvent::Worker>(e->kind)) {
      out.push_back(kWorker);
    } else {
      out.push_back(-99);
    }
  }
  return out;
}

// The queue holds a Pause, then chunks 1 to 64, with a Worker event after chunk 10. Chunks 65 and
// 66 each displace the oldest chunk, so 1 and 2 go, and size stays at 1 + 1 + 64 = 66.
TEST(LiveQueue, SixtyFifthChunkDisplacesOldestChunkButNotOtherEvents) {
  LiveQueue q;
  live_queue_push(q, pause(true));
  std::vector<std::int64_t> expected{kPause};
  for (std::uint64_t seq = 1; seq <= 64; ++seq) {
    live_queue_push(q, audio(seq));
    if (seq == 10) live_queue_push(q, worker_exited(1));
  }
  EXPECT_EQ(q.audio_pending(), 64u);
  EXPECT_EQ(q.dropped(), 0u);

  live_queue_push(q, audio(65));
  live_queue_push(q, audio(66));
  EXPECT_EQ(q.audio_pending(), 64u);
  EXPECT_EQ(q.dropped(), 2u);
  EXPECT_EQ(q.size(), 66u);

  // Chunks 1 and 2 are gone; the Pause in front and the Worker event between chunks stay put.
  for (std::int64_t seq = 3; seq <= 66; ++seq) {
    expected.push_back(seq);
    if (seq == 10) expected.push_back(kWorker);
  }
  EXPECT_EQ(drain(q), expected);
  EXPECT_EQ(q.audio_pending(), 0u);
  EXPECT_EQ(q.dropped(), 2u);
}

TEST(LiveQueue, OtherEventsAreNeverBoundedOrCounted) {
  LiveQueue q;
  for (std::uint64_t seq = 1; seq <= 64; ++seq) live_queue_push(q, audio(seq));
  // 64 chunks plus 200 Pause events make 264 entries, with nothing dropped, because the limit
  // applies to audio only.
  for (int i = 0; i < 200; ++i) live_queue_push(q, pause(i % 2 == 0));
  EXPECT_EQ(q.size(), 264u);
  EXPECT_EQ(q.audio_pending(), 64u);
  EXPECT_EQ(q.dropped(), 0u);
}

TEST(LiveQueue, DisplacementSkipsEventsQueuedBeforeTheAudio) {
  // A small limit shows the scan: it passes over the non-audio events at the front.
  LiveQueue q(2);
  live_queue_push(q, worker_exited(3));
  live_queue_push(q, pause(true));
  live_queue_push(q, audio(1));
  live_queue_push(q, pause(false));
  live_queue_push(q, audio(2));
  live_queue_push(q, audio(3));
  EXPECT_EQ(q.dropped(), 1u);
  EXPECT_EQ(drain(q), (std::vector<std::int64_t>{kWorker, kPause, kPause, 2, 3}));
}

// A Pause, a chunk and a CaptureStopped event; audio_pending falls from 1 to 0 only when the chunk
// itself is popped.
TEST(LiveQueue, PopLowersAudioPendingOnlyForAudio) {
  LiveQueue q;
  live_queue_push(q, pause(true));
  live_queue_push(q, audio(1));
  live_queue_push(q, LiveEvent{CaptureStopped{std::string("重连耗尽：默认输出设备已切换")}});
  ASSERT_EQ(q.audio_pending(), 1u);

  auto first = live_queue_pop(q);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, pause(true));
  EXPECT_EQ(q.audio_pending(), 1u);

  auto second = live_queue_pop(q);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, audio(1));
  EXPECT_EQ(q.audio_pending(), 0u);

  auto third = live_queue_pop(q);
  ASSERT_TRUE(third.has_value());
  const auto* stopped = std::get_if<CaptureStopped>(&third->kind);
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->reason, "重连耗尽：默认输出设备已切换");
  EXPECT_EQ(q.audio_pending(), 0u);
}

// After chunk 1 is popped, 63 are waiting, so chunk 65 brings the count to 64 without a drop.
// Chunk 66 then displaces chunk 2, and draining starts at 3.
TEST(LiveQueue, AfterPopsTheLimitCountsOnlyWaitingChunks) {
  LiveQueue q;
  for (std::uint64_t seq = 1; seq <= 64; ++seq) live_queue_push(q, audio(seq));
  ASSERT_TRUE(live_queue_pop(q).has_value());
  live_queue_push(q, audio(65));  // 63 were waiting: no displacement
  EXPECT_EQ(q.dropped(), 0u);
  EXPECT_EQ(q.audio_pending(), 64u);
  live_queue_push(q, audio(66));
  EXPECT_EQ(q.dropped(), 1u);
  EXPECT_EQ(drain(q).front(), 3);
}

// Four producers each push 2000 chunks, each followed by a Worker event. Both carry p * 1'000'000
// + i, which encodes the producer and its index.
TEST(LiveQueue, ConcurrentProducersKeepTheirOrderAndAccountForEveryChunk) {
  constexpr int kProducers = 4;
  constexpr std::uint64_t kChunksEach = 2000;
  auto q = live_queue_new();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([q, p] {
      for (std::uint64_t i = 1; i <= kChunksEach; ++i) {
        AudioChunk c;
        c.seq = static_cast<std::uint64_t>(p) * 1'000'000 + i;
        live_queue_push(*q, LiveEvent{std::move(c)});
        // One worker event per chunk: never dropped, numbered per producer.
        live_queue_push(*q, LiveEvent{LiveEvent::Worker{static_cast<std::uint64_t>(p) * 1'000'000 + i,
                                                        WorkerOutput{WorkerOutput::Exited{}}}});
      }
    });
  }

  std::vector<std::uint64_t> last_worker(kProducers, 0);
  std::vector<std::uint64_t> last_chunk(kProducers, 0);
  std::uint64_t workers_seen = 0;
  std::uint64_t chunks_seen = 0;
  bool in_order = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Worker events are never dropped, so each producer's must arrive with consecutive numbers.
  // Chunks may be displaced, so they only need increasing numbers. The loop ends once all worker
  // events are seen, or after 60 seconds.
  while (workers_seen < kProducers * kChunksEach && std::chrono::steady_clock::now() < deadline) {
    std::optional<LiveEvent> e = live_queue_pop(*q);
    if (!e) continue;
    if (const auto* w = std::get_if<LiveEvent::Worker>(&e->kind)) {
      const auto p = static_cast<std::size_t>(w->generation / 1'000'000);
      in_order = in_order && w->generation % 1'000'000 == last_worker[p] + 1;
      last_worker[p] = w->generation % 1'000'000;
      ++workers_seen;
    } else if (const auto* c = std::get_if<AudioChunk>(&e->kind)) {
      const auto p = static_cast<std::size_t>(c->seq / 1'000'000);
      in_order = in_order && c->seq % 1'000'000 > last_chunk[p];
      last_chunk[p] = c->seq % 1'000'000;
      ++chunks_seen;
    }
  }
  // After the producers finish, whatever is still queued is drained, so every chunk is counted
  // either as seen or in dropped().
  for (auto& t : producers) t.join();
  while (auto e = live_queue_pop(*q)) {
    if (e->is_audio()) ++chunks_seen;
  }

  EXPECT_TRUE(in_order);
  EXPECT_EQ(workers_seen, kProducers * kChunksEach);
  EXPECT_EQ(chunks_seen + q->dropped(), kProducers * kChunksEach);
  EXPECT_EQ(q->audio_pending(), 0u);
}

}  // namespace
}  // namespace orv::live
