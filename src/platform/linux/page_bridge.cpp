/*
 * Handles each message the page posts. It parses the text and takes the sender's origin from the
 * URI the web view shows. Invokes go to the backend handler and window operations to the
 * WindowControl, each checked against the AccessPolicy with that origin. Every answer is pushed
 * into the shared PageQueue as a reply item, never sent to the page directly, so replies keep
 * their order with the events pushed by QueueAppHandle.
 */
#include "platform/linux/page_bridge.hpp"

#include <atomic>
#include <utility>

#include "platform/linux/uri_origin.hpp"

namespace orv::platform {
namespace {

// The text becomes a JSON string value with ok=false, so the page parses it back to the same text.
Reply failure(std::string_view text) { return Reply{false, json_string(text)}; }

// Only for trace lines; a URI whose origin cannot be taken shows as "<invalid>".
std::string trace_origin(std::string_view page_uri) {
  auto origin = uri_origin(page_uri);
  return origin ? trace_name(*origin) : std::string("<invalid>");
}

}  // namespace

PageBridge::PageBridge(AccessPolicy policy, InvokeHandler invoke, std::shared_ptr<PageQueue> queue,
                       ShellTrace trace, WindowControl& window)
    : policy_(std::move(policy)),
      invoke_(std::move(invoke)),
      queue_(std::move(queue)),
      trace_(std::move(trace)),
      window_(window) {}

void PageBridge::on_message(std::string_view text, std::string_view page_uri) {
  auto msg = parse_page_message(text);
  // Text that fits none of the three shapes is dropped without a reply, since it may carry no
  // usable id.
  if (!msg) return;
  // The sender is judged by what the web view shows, never by anything the message claims.
  const std::string origin = uri_origin(page_uri).value_or("");
  // This only writes the trace; the per-kind checks below get the same origin, and a ready message
  // from such an origin is not traced as page-ready.
  if (!policy_.origin_allowed(origin)) trace_.write("refused origin " + trace_origin(page_uri));

  if (auto* inv = std::get_if<InvokeMessage>(&*msg)) {
    on_invoke(std::move(*inv), origin);
  } else if (auto* win = std::get_if<WindowMessage>(&*msg)) {
    on_window(*win, origin);
  } else if (policy_.origin_allowed(origin) && trace_.enabled()) {
    auto ms = process_uptime_ms();
    trace_.write("page-ready ms=" + (ms ? std::to_string(*ms) : std::string("unknown")));
  }
}

void PageBridge::on_invoke(InvokeMessage msg, const std::string& origin) {
  const std::string name = trace_name(msg.command);
  if (!policy_.command_allowed(origin, msg.command)) {
    trace_.write("refused command " + name);
    // A refused command is still answered with ok=false under its id rather than left without a
    // reply.
    answer(msg.id, failure("command " + msg.command + " not allowed"));
    return;
  }
  trace_.write("invoke " + name);

  // The handler may answer at once, later from any thread, or not at all when it does not know the
  // command; the first answer wins either way.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // The responder may run on another thread after this call returns, so it holds copies of the
  // queue pointer, the trace, the id and the name instead of this.
  auto queue = queue_;
  auto trace = trace_;
  std::uint64_t id = msg.id;
  Responder respond = [answered, queue, trace, id, name](Reply reply) {
    // exchange returns the previous flag, so only the first call pushes a reply and later ones
    // return at once.
    if (answered->exchange(true)) return;
    trace.write("reply " + name + (reply.ok ? " ok=1" : " ok=0"));
    queue->push(reply_item(id, reply));
  };
  // An empty handler counts as not knowing the command; when the handler answered and still
  // returned false, the exchange finds true and no not-found reply is added.
  bool known = invoke_ && invoke_(msg.command, JsonPayload{std::move(msg.args_json)}, respond);
  if (!known && !answered->exchange(true)) {
    trace_.write("reply " + name + " ok=0");
    queue_->push(reply_item(id, failure("Command " + msg.command + " not found")));
  }
}

void PageBridge::on_window(const WindowMessage& msg, const std::string& origin) {
  auto op = window_op_from_name(msg.op);
  // Unknown names and disallowed operations get the same refusal.
  if (!op || !policy_.window_op_allowed(origin, *op)) {
    trace_.write("refused window " + trace_name(msg.op));
    answer(msg.id, failure("window operation " + msg.op + " not allowed"));
    return;
  }
  switch (*op) {
    case WindowOp::Minimize: window_.minimize(); break;
    case WindowOp::ToggleMaximize: window_.toggle_maximize(); break;
    case WindowOp::StartDragging: window_.start_dragging(); break;
    case WindowOp::IsMaximized:
      // The value is the JSON text true or false.
      answer(msg.id, Reply{true, window_.is_maximized() ? "true" : "false"});
      return;
    case WindowOp::Close:
      // Answer first: the reply is queued before the window goes away.
      answer(msg.id, Reply{true, "null"});
      window_.close();
      return;
  }
  // Minimize, ToggleMaximize and StartDragging break out of the switch to here and answer null
  // after the window call.
  answer(msg.id, Reply{true, "null"});
}

void PageBridge::answer(std::uint64_t id, Reply reply) { queue_->push(reply_item(id, reply)); }

// Events go into the same queue as replies, so an event emitted before a reply is delivered before
// it.
void QueueAppHandle::emit(std::string_view event, std::string payload_json) {
  queue_->push(event_item(event, payload_json));
}

}  // namespace orv::platform
