#pragma once
// The web view of the page: its own web context with persistent storage under the user's data
// and cache directories, the embedded assets on the app origin, the injected bridge script, and
// a navigation policy that keeps the view on the app origin.

#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/linux/shell_trace.hpp"
#include "platform/shell.hpp"

namespace orv::platform {

class PageView {
 public:
  // Receives each text the page posts to the bridge, with the URI the view shows at that moment.
  // Main thread.
  using OnMessage = std::function<void(std::string_view text, std::string_view page_uri)>;

  // `context` (its assets in particular) must outlive the view.
  PageView(const AppContext& context, OnMessage on_message, ShellTrace trace, bool transparent);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* view() const { return view_; }
  void load(const std::string& uri);
  // The URI the view shows now ("" before the first load).
  std::string_view uri() const;

 private:
  static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);

  std::string app_origin_;
  OnMessage on_message_;
  ShellTrace trace_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace orv::platform
