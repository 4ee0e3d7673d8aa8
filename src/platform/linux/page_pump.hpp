#pragma once
// Hands the page queue's items to the page on the main thread: one call into the page at a time,
// each carrying everything queued so far, so the page sees items in exactly the order they were
// queued.

#include <memory>

#include <webkit2/webkit2.h>

#include "platform/linux/page_queue.hpp"

namespace orv::platform {

class PagePump : public std::enable_shared_from_this<PagePump> {
 public:
  static std::shared_ptr<PagePump> create();
  ~PagePump();
  PagePump(const PagePump&) = delete;
  PagePump& operator=(const PagePump&) = delete;

  // The queue that replies and events go into; it may outlive the pump (items are then dropped).
  const std::shared_ptr<PageQueue>& queue() const { return queue_; }

  // Main thread: start delivering into `view`.
  void attach(WebKitWebView* view);
  // Main thread: the page is gone; nothing is delivered any more.
  void stop();

 private:
  PagePump();
  void drain();
  static gboolean on_idle(gpointer weak_pump);
  static void on_delivered(GObject* source, GAsyncResult* result, gpointer weak_pump);

  std::shared_ptr<PageQueue> queue_;
  WebKitWebView* view_ = nullptr;
  GCancellable* cancel_ = nullptr;
};

}  // namespace orv::platform
