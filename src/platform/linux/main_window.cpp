#include "platform/linux/main_window.hpp"

#include "platform/linux/window_edges.hpp"

namespace orv::platform {

MainWindow::MainWindow(const WindowConfig& config, Resized on_resized)
    : on_resized_(std::move(on_resized)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_role(win, config.label.c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  gtk_window_set_decorated(win, config.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(win, config.resizable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(win, config.focus_at_creation ? TRUE : FALSE);
  if (config.icon_size > 0 &&
      config.icon_rgba.size() == static_cast<std::size_t>(config.icon_size) * config.icon_size * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(config.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               config.icon_size, config.icon_size,
                                               config.icon_size * 4, nullptr, nullptr);
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
  }
  edge_resize_ = config.resizable && !config.decorations;

  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    GdkVisual* rgba = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
    if (rgba) {
      gtk_widget_set_visual(window_, rgba);
      gtk_widget_set_app_paintable(window_, TRUE);
      transparent_ = true;
    }
  }
  // The caption colours of a system frame have no counterpart here: the window has no frame and
  // the page draws its own title bar.

  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
}

MainWindow::~MainWindow() {
  if (!window_) return;
  // Destroyed from here the window must not end a main loop that has already ended.
  g_signal_handlers_disconnect_by_data(window_, this);
  if (content_) g_signal_handlers_disconnect_by_data(content_, this);
  gtk_widget_destroy(window_);
}

void MainWindow::set_content(GtkWidget* content) {
  content_ = content;
  gtk_container_add(GTK_CONTAINER(window_), content);
  gtk_widget_add_events(content, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  // Connected ahead of the web view's own handlers, so a press on the band never reaches the page.
  g_signal_connect(content, "button-press-event", G_CALLBACK(on_press), this);
  if (edge_resize_) g_signal_connect(content, "motion-notify-event", G_CALLBACK(on_motion), this);
}

void MainWindow::show() { gtk_widget_show_all(window_); }

void MainWindow::minimize() {
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

void MainWindow::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

void MainWindow::close() {
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

void MainWindow::start_dragging() {
  if (!window_ || !press_) return;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return;
  // The page asks after its own mousedown; when the button is already up again (a quick click),
  // a move started now would follow the pointer until the next click.
  GdkModifierType mask{};
  gdk_device_get_state(pointer, gtk_widget_get_window(window_), nullptr, &mask);
  if ((mask & GDK_BUTTON1_MASK) == 0) return;
  // From where the press happened, so the window keeps the grabbed spot under the pointer even
  // when the pointer moved while the page's request was on its way.
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, press_->first, press_->second,
                             GDK_CURRENT_TIME);
}

bool MainWindow::is_maximized() const {
  return window_ && gtk_window_is_maximized(GTK_WINDOW(window_));
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  w->window_ = nullptr;
  w->content_ = nullptr;
  gtk_main_quit();
}

// Both run ahead of GTK's own handlers (which may stop the emission), so they read the new state
// from the event itself.
gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  w->report(event->width, event->height, w->maximized_);
  return FALSE;
}

gboolean MainWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    w->report(w->width_, w->height_, (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  }
  return FALSE;
}

void MainWindow::report(int width, int height, bool maximized) {
  if (width == width_ && height == height_ && maximized == maximized_) return;
  width_ = width;
  height_ = height;
  maximized_ = maximized;
  if (on_resized_) on_resized_(maximized);
}

std::optional<GdkWindowEdge> MainWindow::edge_under(double x_root, double y_root) const {
  if (!window_ || !edge_resize_ || is_maximized()) return std::nullopt;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return std::nullopt;
  gint ox = 0;
  gint oy = 0;
  gdk_window_get_origin(gdk_window, &ox, &oy);
  return edge_at(x_root - ox, y_root - oy, gtk_widget_get_allocated_width(window_),
                 gtk_widget_get_allocated_height(window_));
}

gboolean MainWindow::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  w->press_ = std::pair{static_cast<gint>(event->x_root), static_cast<gint>(event->y_root)};
  auto edge = w->edge_under(event->x_root, event->y_root);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(w->window_), *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                               event->time);
  return TRUE;
}

gboolean MainWindow::on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  auto edge = w->edge_under(event->x_root, event->y_root);
  if (!edge) {
    if (w->cursor_set_) {
      // Give the cursor back to the page; it sets its own again on the next move.
      gdk_window_set_cursor(event->window, nullptr);
      w->cursor_set_ = false;
    }
    return FALSE;
  }
  GdkCursor* cursor =
      gdk_cursor_new_from_name(gdk_window_get_display(event->window), edge_cursor_name(*edge));
  gdk_window_set_cursor(event->window, cursor);
  if (cursor) g_object_unref(cursor);
  w->cursor_set_ = true;
  return TRUE;
}

}  // namespace orv::platform
