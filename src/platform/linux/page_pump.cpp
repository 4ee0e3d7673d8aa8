/*
 * Connects the PageQueue to the web view. A push wakes the main loop through an idle source, and
 * drain sends everything taken as one argument to the page's deliver function. When that call
 * completes, drain runs again. Since the queue stays busy until a take finds it empty, only one
 * delivery is in flight at a time. Callbacks hold weak pointers, so those pending after the pump
 * is gone do nothing.
 */
#include "platform/linux/page_pump.hpp"

#include <string>
#include <vector>

#include "platform/linux/bridge_script.hpp"
#include "platform/linux/page_message.hpp"

namespace orv::platform {
namespace {

using WeakPump = std::weak_ptr<PagePump>;

// Destroy notify of the idle source: frees the heap copy of the weak pointer once the source is
// removed.
void delete_weak(gpointer p) { delete static_cast<WeakPump*>(p); }

}  // namespace

std::shared_ptr<PagePump> PagePump::create() {
  std::shared_ptr<PagePump> pump(new PagePump());
  WeakPump weak = pump;
  // The wake runs on whichever thread pushed; g_idle_add is the thread-safe way onto the main loop.
  pump->queue_ = std::make_shared<PageQueue>([weak] {
    g_idle_add_full(G_PRIORITY_DEFAULT, on_idle, new WeakPump(weak), delete_weak);
  });
  return pump;
}

PagePump::PagePump() : cancel_(g_cancellable_new()) {}

PagePump::~PagePump() {
  stop();
  g_object_unref(cancel_);
}

void PagePump::attach(WebKitWebView* view) { view_ = view; }

// Closing the queue drops later pushes and queued items; cancelling ends an in-flight call into
// the page.
void PagePump::stop() {
  view_ = nullptr;
  queue_->close();
  g_cancellable_cancel(cancel_);
}

gboolean PagePump::on_idle(gpointer weak_pump) {
  if (auto pump = static_cast<WeakPump*>(weak_pump)->lock()) pump->drain();
  return G_SOURCE_REMOVE;
}

void PagePump::drain() {
  // Nothing is taken while there is no view.
  if (!view_) return;
  std::vector<std::string> items = queue_->take();
  // An empty take clears the queue's busy flag, so the next push wakes again; this ends the chain
  // of deliveries.
  if (items.empty()) return;
  const std::string batch = batch_text(items);

  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  // The batch is the argument m of kDeliverBody, never spliced into the script text.
  g_variant_builder_add(&args, "{sv}", "m", g_variant_new_string(batch.c_str()));
  webkit_web_view_call_async_javascript_function(
      view_, kDeliverBody.data(), static_cast<gssize>(kDeliverBody.size()),
      g_variant_builder_end(&args), nullptr, nullptr, cancel_, on_delivered,
      new WeakPump(weak_from_this()));
}

void PagePump::on_delivered(GObject* source, GAsyncResult* result, gpointer weak_pump) {
  std::unique_ptr<WeakPump> weak(static_cast<WeakPump*>(weak_pump));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  // A page that is loading or gone drops the batch; the next one goes to whatever page is there.
  if (error) g_error_free(error);
  // Drains again whether or not delivery failed, so the chain continues until a take comes back
  // empty.
  if (auto pump = weak->lock()) pump->drain();
}

}  // namespace orv::platform
