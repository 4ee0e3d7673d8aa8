/*
 * Serves page messages for an end-to-end host. It keeps weak references to connected page links,
 * parses each incoming text, and routes invocations to the invoke_ callback and window operations
 * to a locally kept maximized flag. Events are sent to every link still alive. mutex_ guards both
 * links_ and maximized_, and every send happens after the lock is released. HostAppHandle forwards
 * emitted events to the core only while the core still exists, and each step is traced as one line
 * on stderr.
 */
#include "e2e_host/host_core.hpp"

#include <atomic>
#include <cstdio>

#include "platform/linux/page_message.hpp"

namespace orv::e2e {
namespace {

platform::Reply failure(std::string_view text) { return platform::Reply{false, platform::json_string(text)}; }

}  // namespace

void HostCore::add(const std::shared_ptr<PageLink>& link) {
  std::lock_guard lock(mutex_);
  links_.push_back(link);
}

void HostCore::remove(const PageLink* link) {
  std::lock_guard lock(mutex_);
  // The same pass also drops links that have already expired.
  std::erase_if(links_, [link](const std::weak_ptr<PageLink>& w) {
    auto l = w.lock();
    return !l || l.get() == link;
  });
}

void HostCore::broadcast_event(std::string_view event, std::string payload_json) {
  trace("event " + std::string(event));
  const std::string item = platform::event_item(event, payload_json);
  // Live links are copied under the lock, so send runs without holding mutex_.
  std::vector<std::shared_ptr<PageLink>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& w : links_) {
      if (auto l = w.lock()) targets.push_back(std::move(l));
    }
  }
  for (const auto& l : targets) l->send(item);
}

void HostCore::on_message(const std::shared_ptr<PageLink>& link, std::string_view text) {
  auto msg = platform::parse_page_message(text);
  if (!msg) {
    trace("ignored a message that is not a bridge message");
    return;
  }
  if (auto* inv = std::get_if<platform::InvokeMessage>(&*msg)) {
    on_invoke(link, inv->id, std::move(inv->command), std::move(inv->args_json));
  } else if (auto* win = std::get_if<platform::WindowMessage>(&*msg)) {
    on_window(link, win->id, win->op);
  } else {
    trace("page-ready");
  }
}

void HostCore::on_invoke(const std::shared_ptr<PageLink>& link, std::uint64_t id, std::string command,
                         std::string args_json) {
  trace("invoke " + command);
  // Answered once: by the dispatcher (now or later, from any thread) or here for an unknown name.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto self = shared_from_this();
  platform::Responder respond = [answered, self, link, id, command](platform::Reply reply) {
    if (answered->exchange(true)) return;
    self->trace("reply " + command + (reply.ok ? " ok=1" : " ok=0"));
    link->send(platform::reply_item(id, reply));
  };
  // An empty invoke_ counts as an unknown command.
  const bool known = invoke_ && invoke_(command, platform::JsonPayload{std::move(args_json)}, respond);
  if (!known && !answered->exchange(true)) {
    trace("reply " + command + " ok=0");
    link->send(platform::reply_item(id, failure("Command " + command + " not found")));
  }
}

void HostCore::on_window(const std::shared_ptr<PageLink>& link, std::uint64_t id, std::string_view op_name) {
  auto op = platform::window_op_from_name(op_name);
  if (!op) {
    link->send(platform::reply_item(id, failure("window operation " + std::string(op_name) + " not allowed")));
    return;
  }
  trace("window " + std::string(op_name));
  bool maximized = false;
  {
    std::lock_guard lock(mutex_);
    // The toggle and the read happen under one lock, so the reply and the event report the same
    // state.
    if (*op == platform::WindowOp::ToggleMaximize) maximized_ = !maximized_;
    maximized = maximized_;
  }
  if (*op == platform::WindowOp::IsMaximized) {
    link->send(platform::reply_item(id, platform::Reply{true, maximized ? "true" : "false"}));
    return;
  }
  link->send(platform::reply_item(id, platform::Reply{true, "null"}));
  if (*op == platform::WindowOp::ToggleMaximize) {
    // Only a toggle broadcasts the event, and only after the caller's own reply has been sent.
    broadcast_event("window-resized", maximized ? "{\"maximized\":true}" : "{\"maximized\":false}");
  }
}

void HostCore::trace(std::string_view line) const {
  std::string text = "e2e-host: ";
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void HostAppHandle::emit(std::string_view event, std::string payload_json) {
  // If the core is gone, the event is dropped.
  if (auto core = core_.lock()) core->broadcast_event(event, std::move(payload_json));
}

}  // namespace orv::e2e
