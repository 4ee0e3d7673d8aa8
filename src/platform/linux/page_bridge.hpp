#pragma once
// What the shell does with each message the page posts: access checks, the backend's invoke
// handler, the window operations, and the replies through the one ordered queue. No GTK here, so
// the rules can be exercised without a display.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/app_handle.hpp"
#include "platform/linux/page_message.hpp"
#include "platform/linux/page_queue.hpp"
#include "platform/linux/shell_trace.hpp"
#include "platform/shell.hpp"

namespace orv::platform {

// The native window as the page's window operations see it. Main thread only.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  virtual void start_dragging() = 0;
  virtual bool is_maximized() const = 0;
};

class PageBridge {
 public:
  PageBridge(AccessPolicy policy, InvokeHandler invoke, std::shared_ptr<PageQueue> queue,
             ShellTrace trace, WindowControl& window);

  // One message posted by the page while the web view shows `page_uri`. Main thread.
  void on_message(std::string_view text, std::string_view page_uri);

 private:
  void on_invoke(InvokeMessage msg, const std::string& origin);
  void on_window(const WindowMessage& msg, const std::string& origin);
  void answer(std::uint64_t id, Reply reply);

  AccessPolicy policy_;
  InvokeHandler invoke_;
  std::shared_ptr<PageQueue> queue_;
  ShellTrace trace_;
  WindowControl& window_;
};

// The application handle: events join the replies in the page queue.
class QueueAppHandle final : public AppHandle {
 public:
  explicit QueueAppHandle(std::shared_ptr<PageQueue> queue) : queue_(std::move(queue)) {}
  void emit(std::string_view event, std::string payload_json) override;

 private:
  std::shared_ptr<PageQueue> queue_;
};

}  // namespace orv::platform
