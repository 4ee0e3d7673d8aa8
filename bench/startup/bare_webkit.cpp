// The bare baseline for the start-up benchmark: a plain WebKitGTK window that serves the same
// embedded page from the same kind of custom scheme, with nothing of the application around it.
// It prints "bare-ready ms=N" to stderr when the page reports its first paint.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "platform/assets.hpp"
#include "platform/linux/shell_trace.hpp"

namespace {

// Looks up the request path in the embedded assets. An unknown path finishes the request with a
// not-found error.
void serve(WebKitURISchemeRequest* request, gpointer) {
  const orv::platform::Asset* asset =
      orv::platform::find_asset(orv::ui::kAssets, webkit_uri_scheme_request_get_path(request));
  if (asset == nullptr) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  auto body = orv::platform::decode_asset(*asset);
  if (!body) return;
  // g_bytes_new copies the decoded body, so body may go out of scope when the function returns.
  auto* bytes = g_bytes_new(body->data(), body->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body->size()),
                                   std::string(asset->mime).c_str());
  // Only this function's own references are dropped, after the request has been finished with the
  // stream.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  auto ms = orv::platform::process_uptime_ms();
  // Prints -1 when process_uptime_ms yields no value.
  std::fprintf(stderr, "bare-ready ms=%lld\n", static_cast<long long>(ms ? *ms : -1));
  // The flush makes the line available at once even when stderr is redirected.
  std::fflush(stderr);
}

// The page needs an `__ORVANTA__` object: calls fail at once, ready() reports the first paint.
constexpr const char* kStub = R"js(window.__ORVANTA__ = {
  invoke: () => Promise.reject('bare'), listen: () => Promise.resolve(() => {}),
  window: { minimize() {}, toggleMaximize() {}, close() {}, startDragging() {},
            isMaximized: () => Promise.resolve(false) },
  ready: () => window.webkit.messageHandlers.ready.postMessage('ready') };)js";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  // The scheme is marked secure and CORS-enabled before the handler is registered and before any
  // load uses it.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "orvanta");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "orvanta");
  webkit_web_context_register_uri_scheme(context, "orvanta", serve, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injecting at document start in the top frame makes the stub exist before the page's own
  // scripts run.
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new(kStub, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  // The signal detail and the registered handler name are both "ready", matching
  // messageHandlers.ready in the stub's ready().
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "ready");

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 680);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Closing the window ends gtk_main, so main returns 0.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The page is loaded through the custom scheme, so every request goes through serve.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "orvanta://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
