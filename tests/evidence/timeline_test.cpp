#include "audio/timeline.hpp"

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orv::audio {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using SteadyTp = std::chrono::steady_clock::time_point;
using SystemTp = std::chrono::system_clock::time_point;

TEST(WallClockAnchor, EpochMillisOfRealtimeReading) {
  struct Case {
    std::timespec ts;
    double expected;
  };
  const Case cases[] = {
      {{1765870000, 123456789}, 1765870000123.456789},
      {{1765870000, 0}, 1765870000000.0},
      {{0, 0}, 0.0},
      {{0, 500000}, 0.5},
      {{-1, 999999999}, 0.0},  // before 1970
      {{-3600, 0}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ts.tv_sec);
    EXPECT_NEAR(epoch_ms_of_realtime(c.ts), c.expected, 1e-3);
    SystemTp tp{std::chrono::duration_cast<SystemTp::duration>(seconds(c.ts.tv_sec) +
                                                               nanoseconds(c.ts.tv_nsec))};
    EXPECT_EQ(epoch_ms_of_realtime(tp), epoch_ms_of_realtime(c.ts));
  }
  EXPECT_EQ(epoch_ms_of_realtime(SystemTp{} - nanoseconds(1)), 0.0);
}

TEST(WallClockAnchor, StampAddsSteadyTimeSinceAnchor) {
  const SteadyTp t0{seconds(5000)};
  const WallClockAnchor anchor = make_wall_clock_anchor(std::timespec{1765870000, 250000000}, t0);
  EXPECT_DOUBLE_EQ(epoch_ms_at(anchor, t0), 1765870000250.0);
  EXPECT_DOUBLE_EQ(epoch_ms_at(anchor, t0 + milliseconds(1500)), 1765870001750.0);
  EXPECT_NEAR(epoch_ms_at(anchor, t0 + nanoseconds(1)), 1765870000250.000001, 1e-4);
  EXPECT_DOUBLE_EQ(epoch_ms_at(anchor, t0 + seconds(86400)), 1765956400250.0);
  // A steady reading before the anchor counts as no time elapsed.
  EXPECT_DOUBLE_EQ(epoch_ms_at(anchor, t0 - seconds(3)), 1765870000250.0);
}

TEST(WallClockAnchor, ClockBefore1970StartsAtZeroAndGrows) {
  const SteadyTp t0{seconds(10)};
  const WallClockAnchor anchor = make_wall_clock_anchor(std::timespec{-86400, 0}, t0);
  EXPECT_EQ(anchor.epoch_ms, 0.0);
  EXPECT_DOUBLE_EQ(epoch_ms_at(anchor, t0), 0.0);
  EXPECT_DOUBLE_EQ(epoch_ms_at(anchor, t0 + milliseconds(250)), 250.0);
  EXPECT_DOUBLE_EQ(epoch_ms_at(anchor, t0 + seconds(2)), 2000.0);
}

// The wall clock is read once; stamps afterwards depend on steady time only, so a system clock that
// is set back an hour leaves them rising.
TEST(WallClockAnchor, WallClockSetBackDoesNotMoveStampsBack) {
  struct FakeClocks {
    std::timespec wall{1765870000, 0};
    SteadyTp steady{seconds(100)};
  } clocks;
  const WallClockAnchor anchor = make_wall_clock_anchor(clocks.wall, clocks.steady);

  std::vector<double> stamps;
  for (int i = 0; i < 5; ++i) {
    clocks.wall.tv_sec -= 3600;  // someone keeps setting the clock back
    clocks.steady += milliseconds(10);
    stamps.push_back(epoch_ms_at(anchor, clocks.steady));
  }
  for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]);
  EXPECT_DOUBLE_EQ(stamps.back(), 1765870000050.0);
}

TEST(WallClockAnchor, ProcessAnchorIsBuiltOnceForAllThreads) {
  std::vector<const WallClockAnchor*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &wall_clock_anchor(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<const WallClockAnchor*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(seen.front()->instant, wall_clock_anchor().instant);

  // The anchor agrees with the system clock (loosely: the clock could be adjusted meanwhile).
  EXPECT_NEAR(now_epoch_ms(), epoch_ms_of_realtime(std::chrono::system_clock::now()), 60'000.0);
}

TEST(WallClockAnchor, StampsTakenOneAfterAnotherOnThreadsAreOrdered) {
  double previous = now_epoch_ms();
  for (int i = 0; i < 50; ++i) {
    double stamp = 0;
    std::thread([&stamp] { stamp = now_epoch_ms(); }).join();
    EXPECT_GE(stamp, previous);
    previous = stamp;
  }
}

}  // namespace
}  // namespace orv::audio
