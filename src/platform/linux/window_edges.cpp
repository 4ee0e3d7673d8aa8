/*
 * Maps a pointer position to the window edge it would resize from. A band of `band` pixels along
 * each side decides whether the point resizes at all. Then a longer reach of `corner` pixels from
 * each corner picks the diagonal edges before the four plain sides.
 */
#include "platform/linux/window_edges.hpp"

namespace orv::platform {

std::optional<GdkWindowEdge> edge_at(double x, double y, int width, int height, int band,
                                     int corner) {
  // Points outside the window never resize.
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const bool left = x < band;
  const bool right = x >= width - band;
  const bool top = y < band;
  const bool bottom = y >= height - band;
  if (!left && !right && !top && !bottom) return std::nullopt;

  const bool near_left = x < corner;
  const bool near_right = x >= width - corner;
  const bool near_top = y < corner;
  const bool near_bottom = y >= height - corner;
  // Example with band 5 and corner 16 in an 800 × 600 window: (10, 2) lies in the top band within
  // 16 of the left, giving NORTH_WEST; (40, 2) gives NORTH.
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  return GDK_WINDOW_EDGE_EAST;
}

const char* edge_cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  // A value outside the eight edge enumerators falls back to the default cursor.
  return "default";
}

}  // namespace orv::platform
