/*
 * Turns the page's posted JSON into one of three message structs and builds the items and batches
 * the shell sends back. Parsing rejects a non-object, a missing or non-string kind, a missing or
 * unusable id on invoke and window messages, an empty cmd and any unknown kind. Outbound items are
 * written as JSON records whose value or payload field holds JSON text as a string, and batch_text
 * joins already written items without parsing them again.
 */
#include "platform/linux/page_message.hpp"

#include <array>
#include <utility>

#include "json/json.hpp"

namespace orv::platform {
namespace {

// One table serves lookups in both directions, so a name and its operation cannot disagree; any
// name not listed is unknown.
constexpr std::array<std::pair<WindowOp, std::string_view>, 5> kOpNames = {{
    {WindowOp::Minimize, "minimize"},
    {WindowOp::ToggleMaximize, "toggleMaximize"},
    {WindowOp::Close, "close"},
    {WindowOp::StartDragging, "startDragging"},
    {WindowOp::IsMaximized, "isMaximized"},
}};

// Page ids are JavaScript numbers: whole, not negative, exact below 2^53.
std::optional<std::uint64_t> message_id(const json::Value& msg) {
  auto it = msg.find("id");
  if (it == msg.end()) return std::nullopt;
  // 2^53 is 9007199254740992; an unsigned id of 9007199254740993 is rejected.
  constexpr std::uint64_t kMaxExact = std::uint64_t{1} << 53;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v <= kMaxExact) return v;
  } else if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::string> string_field(const json::Value& msg, const char* key) {
  auto it = msg.find(key);
  // A key whose value is not a string counts as absent.
  if (it == msg.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<PageMessage> parse_page_message(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value& msg = *parsed;
  auto kind = string_field(msg, "kind");
  if (!kind) return std::nullopt;

  // Checked before the id: a ready message carries none.
  if (*kind == "ready") return PageMessage{ReadyMessage{}};

  auto id = message_id(msg);
  if (!id) return std::nullopt;
  if (*kind == "invoke") {
    auto cmd = string_field(msg, "cmd");
    if (!cmd || cmd->empty()) return std::nullopt;
    auto args = msg.find("args");
    // args is written back out from the parsed value, so args_json is always JSON text; without
    // args it is "{}".
    std::string args_json = args == msg.end() ? std::string("{}") : json::write(*args);
    return PageMessage{InvokeMessage{*id, std::move(*cmd), std::move(args_json)}};
  }
  if (*kind == "window") {
    auto op = string_field(msg, "op");
    // The op is not checked here, so an unknown name still reaches PageBridge and can be answered
    // with its id.
    if (!op) return std::nullopt;
    return PageMessage{WindowMessage{*id, std::move(*op)}};
  }
  return std::nullopt;
}

std::optional<WindowOp> window_op_from_name(std::string_view name) {
  for (const auto& [op, n] : kOpNames) {
    if (n == name) return op;
  }
  return std::nullopt;
}

std::string_view window_op_name(WindowOp op) {
  for (const auto& [o, n] : kOpNames) {
    if (o == op) return n;
  }
  return "unknown";
}

std::string reply_item(std::uint64_t id, const Reply& reply) {
  json::Record item;
  item["kind"] = "reply";
  item["id"] = id;
  item["ok"] = reply.ok;
  // A command without a value answers with nothing; the page sees null.
  item["value"] = reply.json.empty() ? std::string("null") : reply.json;
  return json::write(item);
}

std::string event_item(std::string_view event, std::string_view payload_json) {
  json::Record item;
  item["kind"] = "event";
  item["event"] = std::string(event);
  // As with replies: the payload travels as text, and an empty one becomes null.
  item["payload"] = payload_json.empty() ? std::string("null") : std::string(payload_json);
  return json::write(item);
}

std::string batch_text(std::span<const std::string> items) {
  // The reserve counts two brackets plus each item and one comma for each item, one more than
  // needed: items "a" and "bc" reserve 7 for "[a,bc]" of 6.
  std::size_t size = 2;
  for (const auto& i : items) size += i.size() + 1;
  std::string out;
  out.reserve(size);
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    out += items[i];
  }
  out.push_back(']');
  return out;
}

// Writing a string value adds the quotes and escapes, so any text becomes one valid JSON string.
std::string json_string(std::string_view text) { return json::write(json::Value(std::string(text))); }

}  // namespace orv::platform
