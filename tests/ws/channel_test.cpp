// The writer's channel: order, end, refusal after the receiver is gone, and the deadline race.

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "ws/unbounded_channel.hpp"

namespace orv::ws {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Items sent from another thread and from a copied sender arrive in send order, and the stream
// ends only once every sender copy is gone; receive then yields an empty value, which stops the
// loop.
TEST(Channel, OrderThenEndWhenTheLastSenderGoes) {
  asio::io_context io;
  auto [tx, rx] = make_channel<int>();
  // The copy keeps the channel open after the producer thread's sender is destroyed.
  auto tx2 = tx;
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 1000; ++i) tx.send(i);
  });
  std::vector<int> got;
  auto fut = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        while (auto v = co_await rx.receive()) got.push_back(*v);
      },
      asio::use_future);
  producer.join();
  tx2.send(1000);
  tx2.reset();
  // The coroutine first runs here, after all 1001 sends, so every item is already buffered; run
  // returns once the loop sees the end.
  io.run();
  fut.get();
  ASSERT_EQ(got.size(), 1001u);
  for (int i = 0; i <= 1000; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.is_open());
  // After the receiver closes, send reports false and is_open turns false; a default-constructed
  // sender refuses as well.
  rx.close();
  EXPECT_FALSE(tx.send(2));
  EXPECT_FALSE(tx.is_open());
  EXPECT_FALSE(ChannelSender<int>().send(3));
}

TEST(Channel, DeadlineReportsTimeoutAndLosesNothing) {
  asio::io_context io;
  auto [tx, rx] = make_channel<int>();
  std::vector<std::string> seen;
  auto fut = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // Nothing is queued, so the 30 ms deadline passes and the kind is timeout.
        auto r = co_await rx.receive_until(std::chrono::steady_clock::now() + 30ms);
        seen.push_back(r.kind == Received<int>::Kind::timeout ? "timeout" : "other");
        // An item that is already there wins over a deadline that has passed.
        tx.send(7);
        r = co_await rx.receive_until(std::chrono::steady_clock::now() - 1s);
        seen.push_back(r.has_item() ? std::to_string(*r.item) : "lost");
        // tx is the only sender, so dropping it makes the next wait report closed rather than
        // timeout, despite the 10 s deadline.
        tx.reset();
        r = co_await rx.receive_until(std::chrono::steady_clock::now() + 10s);
        seen.push_back(r.kind == Received<int>::Kind::closed ? "closed" : "other");
      },
      asio::use_future);
  io.run();
  fut.get();
  EXPECT_EQ(seen, (std::vector<std::string>{"timeout", "7", "closed"}));
}

TEST(Channel, ItemsRacingTheDeadlineAreAllDelivered) {
  asio::io_context io;
  auto [tx, rx] = make_channel<int>();
  constexpr int kItems = 2000;
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < kItems; ++i) {
      tx.send(i);
      // The pauses every 50 items let many 50 µs deadlines expire between items, so timeouts and
      // deliveries interleave; the timeout count is kept but not checked.
      if (i % 50 == 0) std::this_thread::sleep_for(100us);
    }
  });
  int count = 0;
  int timeouts = 0;
  auto fut = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          auto r = co_await rx.receive_until(std::chrono::steady_clock::now() + 50us);
          // The loop ends once the producer thread finishes and its captured sender is destroyed.
          if (r.kind == Received<int>::Kind::closed) co_return;
          if (r.has_item()) {
            // Each delivered item must be the next in order, so a timeout may never swallow or
            // reorder one.
            EXPECT_EQ(*r.item, count);
            ++count;
          } else {
            ++timeouts;
          }
        }
      },
      asio::use_future);
  std::thread runner([&] { io.run(); });
  producer.join();
  runner.join();
  fut.get();
  EXPECT_EQ(count, kItems);
}

}  // namespace
}  // namespace orv::ws
