#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/page_queue.hpp"

namespace orv::platform {
namespace {

TEST(PageQueue, WakesOnlyWhenTurningBusy) {
  int wakes = 0;
  PageQueue q([&] { ++wakes; });
  q.push("a");
  q.push("b");
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(q.take(), (std::vector<std::string>{"a", "b"}));
  // Still busy until a take finds nothing: the consumer is expected to look again.
  q.push("c");
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(q.take(), (std::vector<std::string>{"c"}));
  EXPECT_TRUE(q.take().empty());
  q.push("d");
  EXPECT_EQ(wakes, 2);
}

TEST(PageQueue, ClosedDropsEverything) {
  int wakes = 0;
  PageQueue q([&] { ++wakes; });
  q.push("a");
  q.close();
  q.push("b");
  EXPECT_TRUE(q.take().empty());
  EXPECT_EQ(wakes, 1);
}

// Producers on several threads, one consumer that behaves like the main loop: it sleeps until
// woken, then takes until empty. Nothing is lost and each producer's order holds.
TEST(PageQueue, KeepsEachProducersOrderAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::mutex m;
  std::condition_variable cv;
  int pending_wakes = 0;
  PageQueue q([&] {
    std::lock_guard lock(m);
    ++pending_wakes;
    cv.notify_one();
  });

  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&q, t] {
      for (int i = 0; i < kEach; ++i) q.push(std::to_string(t) + ":" + std::to_string(i));
    });
  }

  std::vector<int> next(kThreads, 0);
  int received = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (received < kThreads * kEach) {
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_until(lock, deadline, [&] { return pending_wakes > 0; }))
          << "received " << received;
      --pending_wakes;
    }
    for (auto items = q.take(); !items.empty(); items = q.take()) {
      for (const auto& item : items) {
        auto colon = item.find(':');
        int t = std::stoi(item.substr(0, colon));
        int i = std::stoi(item.substr(colon + 1));
        ASSERT_EQ(i, next[t]) << "producer " << t;
        ++next[t];
        ++received;
      }
    }
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(received, kThreads * kEach);
  EXPECT_TRUE(q.take().empty());
}

}  // namespace
}  // namespace orv::platform
