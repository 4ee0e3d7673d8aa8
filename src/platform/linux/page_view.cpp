/*
 * Builds the WebKit view with persistent data and cache directories and the asset scheme for the
 * app origin. It injects the bridge script and registers the script message handler, whose string
 * messages go to on_message together with the URI the view shows at that moment. Navigation policy
 * keeps the page and its frames on the app origin and refuses every new window, and trace lines
 * name only origins. The view, the content manager and the context are owned references, released
 * in the destructor after the handlers are disconnected.
 */
#include "platform/linux/page_view.hpp"

#include "platform/linux/asset_scheme.hpp"
#include "platform/linux/bridge_script.hpp"
#include "platform/linux/uri_origin.hpp"

namespace orv::platform {
namespace {

// g_build_filename returns a new string that is copied and freed: base "/data" with identifier
// "app" gives "/data/app".
std::string user_dir(const char* base, const std::string& identifier) {
  gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

// What a refusal trace line may say about a URI: its origin only (paths and queries can carry
// anything).
std::string refused_target(const char* uri) {
  // A null URI and one with no origin both become "<invalid>".
  auto origin = uri ? uri_origin(uri) : std::nullopt;
  return origin ? trace_name(*origin) : std::string("<invalid>");
}

}  // namespace

PageView::PageView(const AppContext& context, OnMessage on_message, ShellTrace trace,
                   bool transparent)
    : app_origin_(context.policy.app_origin),
      on_message_(std::move(on_message)),
      trace_(std::move(trace)) {
  // Persistent, so that the page's local storage survives a restart.
  const std::string data_dir = user_dir(g_get_user_data_dir(), context.identifier);
  const std::string cache_dir = user_dir(g_get_user_cache_dir(), context.identifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the manager, so this one is dropped.
  g_object_unref(data);
  register_asset_scheme(web_context_, app_origin_, context.assets);

  content_ = webkit_user_content_manager_new();
  // The detailed signal fires only for messages posted to this handler name.
  const std::string signal = "script-message-received::" + std::string(kBridgeHandlerName);
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_script_message), this);
  const std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler(content_, handler.c_str());
  const std::string source(bridge_script());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "user-content-manager", content_, nullptr));
  // A new widget starts with a floating reference; sinking it gives PageView a full reference that
  // outlives the window's container and is dropped in the destructor.
  g_object_ref_sink(view_);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // No developer tools, and scripts cannot open windows on their own.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (transparent) {
    const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
    // Only when the window got an RGBA visual, otherwise a clear background would not show
    // through.
    webkit_web_view_set_background_color(view_, &clear);
  }

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
}

PageView::~PageView() {
  // Disconnected before the unrefs, so no signal during teardown reaches this object.
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(web_context_);
}

void PageView::load(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

std::string_view PageView::uri() const {
  const char* uri = webkit_web_view_get_uri(view_);
  // Empty before anything has loaded; the bridge then finds no origin for the message.
  return uri ? std::string_view(uri) : std::string_view();
}

void PageView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self) {
  auto* page = static_cast<PageView*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The bridge posts JSON texts; anything else is not ours.
  if (!value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  if (!text) return;
  // The text is freed right after the call, so on_message must copy whatever it keeps.
  if (page->on_message_) page->on_message_(text, page->uri());
  g_free(text);
}

gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  // Response decisions keep their default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // New-window actions are refused whatever their target.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    page->trace_.write("refused new-window " + refused_target(uri));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Frames and the page itself stay on the app origin: a link, a script or a dropped file
  // never replaces the page with anything else.
  if (uri && on_origin(uri, page->app_origin_)) return FALSE;
  page->trace_.write("refused navigation " + refused_target(uri));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* PageView::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  page->trace_.write("refused new-window " +
                     refused_target(request ? webkit_uri_request_get_uri(request) : nullptr));
  // Returning null means no new web view is created.
  return nullptr;
}

}  // namespace orv::platform
