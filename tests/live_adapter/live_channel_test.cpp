/*
 * Exercises the message channel between the adapter and its reader. It covers ordering across
 * copied senders, ending once every sender is released and the queue is empty, and failed sends
 * after the receiver is dropped. It also covers timed receives and a wait raced against a timer
 * across threads. Messages are Stats values holding an int, so their order can be read back.
 */
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <thread>

#include "live/live_message.hpp"

namespace orv::live {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Wraps n as a Stats message. number reads it back, and std::get throws if the message is of
// another kind.
LiveMessage stats(int n) { return LiveMessage{LiveMessage::Stats{json::Value(n)}}; }
int number(const LiveMessage& m) { return std::get<LiveMessage::Stats>(m.kind).value.get<int>(); }

TEST(LiveChannel, OrderAndEndAfterLastSender) {
  asio::io_context io;
  LiveChannel ch = live_channel_new(io.get_executor());
  LiveSender copy = ch.sender;
  EXPECT_TRUE(ch.sender.send(stats(1)));
  EXPECT_TRUE(copy.send(stats(2)));
  ch.sender.release();
  // Release affects only this handle, so the copy can still send.
  EXPECT_FALSE(ch.sender.send(stats(9)));  // released
  EXPECT_FALSE(ch.receiver.ended());
  copy.release();
  // The channel reports ended only after the queued messages are taken.
  EXPECT_FALSE(ch.receiver.ended());  // still two queued
  EXPECT_EQ(number(*ch.receiver.try_receive()), 1);
  EXPECT_EQ(number(*ch.receiver.try_receive()), 2);
  EXPECT_TRUE(ch.receiver.ended());
}

TEST(LiveChannel, SendFailsOnceTheReceiverIsGone) {
  asio::io_context io;
  LiveChannel ch = live_channel_new(io.get_executor());
  { LiveReceiver gone = std::move(ch.receiver); }
  EXPECT_FALSE(ch.sender.send(stats(1)));
}

TEST(LiveChannel, ReceiveUntilTimesOutThenGetsMessageThenClosed) {
  asio::io_context io;
  LiveChannel ch = live_channel_new(io.get_executor());
  std::vector<std::string> seen;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // This wait times out before the producer's 50 ms sleep ends. The second wait gets the
        // message, and the third sees Closed after release.
        auto r = co_await ch.receiver.receive_until(std::chrono::steady_clock::now() + 20ms);
        seen.push_back(std::holds_alternative<LiveReceive::TimedOut>(r.kind) ? "timeout" : "?");
        r = co_await ch.receiver.receive_until(std::chrono::steady_clock::now() + 10s);
        seen.push_back(std::holds_alternative<LiveMessage>(r.kind) ? "message" : "?");
        r = co_await ch.receiver.receive_until(std::chrono::steady_clock::now() + 10s);
        seen.push_back(std::holds_alternative<LiveReceive::Closed>(r.kind) ? "closed" : "?");
      },
      asio::detached);
  std::thread producer([&] {
    std::this_thread::sleep_for(50ms);  // lets the first receive time out; the others wait for us
    ch.sender.send(stats(1));
    std::this_thread::sleep_for(20ms);
    ch.sender.release();
  });
  io.run_for(5s);
  producer.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"timeout", "message", "closed"}));
}

// A receive raced against a fast timer from another thread never loses a message.
TEST(LiveChannel, RacingTheWakeAgainstATimerLosesNothing) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io;
  LiveChannel ch = live_channel_new(io.get_executor());
  constexpr int kCount = 20000;
  std::vector<int> got;
  int timeouts = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer t(io);
        for (;;) {
          while (auto m = ch.receiver.try_receive()) got.push_back(number(*m));
          // Draining before checking ended makes sure the last messages are taken before the
          // coroutine stops.
          if (ch.receiver.ended()) co_return;
          t.expires_after(std::chrono::microseconds(50));
          // Whichever of the wait and the 50 microsecond timer finishes first cancels the other. A
          // cancelled wait must not consume a message, or got would come up short.
          auto r = co_await (ch.receiver.wait() || t.async_wait(asio::as_tuple(asio::use_awaitable)));
          if (r.index() == 1) ++timeouts;
        }
      },
      asio::detached);
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) ch.sender.send(stats(i));
    ch.sender.release();
  });
  std::thread runner([&] { io.run_for(30s); });
  producer.join();
  runner.join();
  ASSERT_EQ(got.size(), std::size_t(kCount));
  // Every value must arrive exactly once and in send order.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[std::size_t(i)], i);
}

}  // namespace
}  // namespace orv::live
