#pragma once
// Which edge of the frameless window a pointer position grabs for resizing.

#include <optional>

#include <gdk/gdk.h>

namespace orv::platform {

// Width of the band along each edge that resizes the window, and how far a corner reaches along
// its two edges (corners are easier to hit when they are longer than the band is wide).
inline constexpr int kResizeBand = 5;
inline constexpr int kResizeCorner = 16;

// The edge under (x, y) in a window of `width` × `height`, or nullopt inside the page area.
std::optional<GdkWindowEdge> edge_at(double x, double y, int width, int height,
                                     int band = kResizeBand, int corner = kResizeCorner);

// The cursor name that shows resizing from `edge` ("nw-resize" ...).
const char* edge_cursor_name(GdkWindowEdge edge);

}  // namespace orv::platform
