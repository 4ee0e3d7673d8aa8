#pragma once
// The native window of the page: frameless, resizable from a thin band along its edges (the page
// has no system frame to grab), transparent where a compositor allows it.

#include <functional>
#include <optional>
#include <utility>

#include <gtk/gtk.h>

#include "platform/linux/page_bridge.hpp"
#include "platform/shell.hpp"

namespace orv::platform {

class MainWindow final : public WindowControl {
 public:
  // Called on the main thread whenever the window's size or maximised state changes.
  using Resized = std::function<void(bool maximized)>;

  MainWindow(const WindowConfig& config, Resized on_resized);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Whether the window got an RGBA visual: only then can the page's background be transparent.
  bool transparent() const { return transparent_; }
  // Puts `content` (the web view) into the window; presses near the window's edges on it resize.
  void set_content(GtkWidget* content);
  void show();

  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  void start_dragging() override;
  bool is_maximized() const override;

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);

  // Tells the page when the size or the maximised state differs from what it last heard.
  void report(int width, int height, bool maximized);
  // The resize edge under a pointer at root coordinates (x_root, y_root), if any.
  std::optional<GdkWindowEdge> edge_under(double x_root, double y_root) const;

  GtkWidget* window_ = nullptr;
  GtkWidget* content_ = nullptr;
  bool transparent_ = false;
  bool edge_resize_ = false;
  Resized on_resized_;
  int width_ = 0;
  int height_ = 0;
  bool maximized_ = false;
  bool cursor_set_ = false;
  // Root position of the last press of the left button on the page.
  std::optional<std::pair<gint, gint>> press_;
};

}  // namespace orv::platform
