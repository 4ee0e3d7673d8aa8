/*
 * Tests edge_at, which maps a pointer position in window coordinates to the resize edge under it,
 * or to none.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/linux/window_edges.hpp"

namespace orv::platform {
namespace {

struct EdgeCase {
  double x;
  double y;
  std::optional<GdkWindowEdge> edge;
};

// (15,2) lies within the 16-pixel corner run and the 5-pixel band, so it is north-west, while
// (16,2) is plain north. 4.9 is still inside the band. Points outside 0..1079 by 0..679 give none.
TEST(WindowEdges, Table) {
  // 1080 × 680, band 5, corners 16 along each edge.
  const EdgeCase cases[] = {
      {540, 340, std::nullopt},
      {5, 5, std::nullopt},
      {1074, 674, std::nullopt},
      {0, 0, GDK_WINDOW_EDGE_NORTH_WEST},
      {15, 2, GDK_WINDOW_EDGE_NORTH_WEST},
      {2, 15, GDK_WINDOW_EDGE_NORTH_WEST},
      {16, 2, GDK_WINDOW_EDGE_NORTH},
      {540, 0, GDK_WINDOW_EDGE_NORTH},
      {540, 4.9, GDK_WINDOW_EDGE_NORTH},
      {1079, 0, GDK_WINDOW_EDGE_NORTH_EAST},
      {1077, 15, GDK_WINDOW_EDGE_NORTH_EAST},
      {1075, 340, GDK_WINDOW_EDGE_EAST},
      {1079, 679, GDK_WINDOW_EDGE_SOUTH_EAST},
      {540, 679, GDK_WINDOW_EDGE_SOUTH},
      {0, 679, GDK_WINDOW_EDGE_SOUTH_WEST},
      {0, 340, GDK_WINDOW_EDGE_WEST},
      {-1, 340, std::nullopt},
      {1080, 340, std::nullopt},
      {540, 680, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edge_at(c.x, c.y, 1080, 680), c.edge) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace orv::platform
