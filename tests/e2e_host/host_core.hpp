#pragma once
// What every bridge connection of the test host shares: the real dispatcher, the open connections
// (events go to all of them, like the desktop's events go to every page), a stand-in window, and
// the trace on stderr that the end-to-end tests print when they fail.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/shell.hpp"

namespace orv::e2e {

// One connected page: takes ready-made items ({"kind":"reply"|"event",...}) from any thread.
class PageLink {
 public:
  virtual ~PageLink() = default;
  virtual void send(std::string item) = 0;
};

class HostCore : public std::enable_shared_from_this<HostCore> {
 public:
  explicit HostCore(platform::InvokeHandler invoke) : invoke_(std::move(invoke)) {}

  void add(const std::shared_ptr<PageLink>& link);
  void remove(const PageLink* link);
  void broadcast_event(std::string_view event, std::string payload_json);

  // One text message from a page; the answer goes back through `link`.
  void on_message(const std::shared_ptr<PageLink>& link, std::string_view text);

  void trace(std::string_view line) const;

 private:
  void on_invoke(const std::shared_ptr<PageLink>& link, std::uint64_t id, std::string command, std::string args_json);
  void on_window(const std::shared_ptr<PageLink>& link, std::uint64_t id, std::string_view op);

  platform::InvokeHandler invoke_;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<PageLink>> links_;
  // The window a page would have: the title bar's maximise button follows this flag.
  bool maximized_ = false;
};

// The application handle the host installs process-wide: events reach every connected page.
class HostAppHandle final : public platform::AppHandle {
 public:
  explicit HostAppHandle(std::weak_ptr<HostCore> core) : core_(std::move(core)) {}
  void emit(std::string_view event, std::string payload_json) override;

 private:
  std::weak_ptr<HostCore> core_;
};

}  // namespace orv::e2e
