/*
 * Runs the adapter on its own thread with real clocks. Events go in through a LiveQueue, and a
 * coroutine on a separate io thread collects everything the channel delivers. Checks the thread's
 * name, that chunks queued before Stop are still encoded, that an event queued after Stop stays
 * unhandled, and that an already-set stop flag ends an idle thread with final stats.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

#include "adapter_fixture.hpp"

namespace orv::live {
namespace {

using testing::chunk;
using testing::of_kind;
using testing::tone;
using namespace std::chrono_literals;

// The real thread on real clocks: fed through its LiveQueue, drained by a coroutine as the
// uplink would drain it.
TEST(AdapterThread, QueueToChannelUntilStop) {
  boost::asio::io_context io;
  LiveChannel ch = live_channel_new(io.get_executor());
  auto queue = live_queue_new();
  auto snapshot = std::make_shared<LiveSnapshot>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  AdapterStart s;
  s.messages = std::move(ch.sender);
  s.queue = queue;
  s.snapshot = snapshot;
  s.pipeline = std::make_shared<audio::PipelineStats>();
  s.stop = stop;
  s.hooks.opus_load = testing::real_opus;
  s.hooks.env = std::make_shared<platform::MapEnv>();

  auto received = boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<std::vector<LiveMessage>> {
        std::vector<LiveMessage> all;
        while (auto m = co_await ch.receiver.receive()) all.push_back(std::move(*m));
        co_return all;
      },
      boost::asio::use_future);
  std::thread runner([&] { io.run_for(20s); });

  std::thread adapter = start_adapter_thread(std::move(s));
  // The name is set before the first publication.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waits for the first capture_state, so the adapter thread has started before its name is read
  // and chunks are pushed.
  while (!snapshot->copy().capture_state && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  char name[32] = {};
  pthread_getname_np(adapter.native_handle(), name, sizeof name);
  // Linux thread names hold 15 characters plus the terminating null, so a longer name is cut to
  // these 15.
  EXPECT_STREQ(name, "desktop-asr-ada");  // the kernel's 15 bytes
  for (int i = 0; i < 5; ++i) live_queue_push(*queue, LiveEvent{chunk(tone(512), 1e12 + 32.0 * i, 1e12)});
  // The flag is set before Stop is queued, yet all five chunks are still expected to produce
  // packets.
  stop->store(true);
  live_queue_push(*queue, LiveEvent{LiveEvent::Stop{}});
  live_queue_push(*queue, LiveEvent{LiveEvent::Pause{true}});  // after Stop: never handled
  adapter.join();

  ASSERT_EQ(received.wait_for(10s), std::future_status::ready);
  std::vector<LiveMessage> all = received.get();
  runner.join();
  // Five 512-sample chunks yield 8 frames, as in the audio tests.
  EXPECT_EQ(of_kind<LiveMessage::Opus>(all).size(), 8u);
  auto stats = of_kind<LiveMessage::Stats>(all);
  ASSERT_EQ(stats.size(), 1u);  // stopped well within 5 s: only the final one
  EXPECT_EQ(stats[0].value["packets"], 8);
  ASSERT_TRUE(std::holds_alternative<LiveMessage::Stats>(all.back().kind));
  for (auto& e : of_kind<LiveMessage::Event>(all)) EXPECT_NE(e.value["reason"], "用户暂停");
  EXPECT_EQ(snapshot->copy().stats, stats[0].value);
  // The Pause queued after Stop is left in the queue.
  EXPECT_EQ(queue->size(), 1u);  // the Pause stays queued
}

TEST(AdapterThread, StopFlagEndsAnIdleThread) {
  boost::asio::io_context io;
  LiveChannel ch = live_channel_new(io.get_executor());
  AdapterStart s;
  s.messages = std::move(ch.sender);
  s.queue = live_queue_new();
  s.snapshot = std::make_shared<LiveSnapshot>();
  s.stop = std::make_shared<std::atomic<bool>>(true);
  s.hooks.opus_load = testing::real_opus;
  s.hooks.env = std::make_shared<platform::MapEnv>();
  std::thread adapter = start_adapter_thread(std::move(s));
  adapter.join();  // returns after one empty pop
  std::vector<LiveMessage> all;
  while (auto m = ch.receiver.try_receive()) all.push_back(std::move(*m));
  EXPECT_TRUE(ch.receiver.ended());
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(std::holds_alternative<LiveMessage::Stats>(all.back().kind));
}

}  // namespace
}  // namespace orv::live
