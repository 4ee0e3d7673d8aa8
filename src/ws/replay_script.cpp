/*
 * Turns replay script text into ReplayLine values. The text is split on newlines, each line is
 * parsed as JSON, and only the fields of that line's kind are filled; absent or mistyped fields
 * fall back to zero or empty. Also checks gate names before they are joined to a directory.
 */
#include "ws/replay_script.hpp"

namespace orv::ws {

namespace {

// A non-negative JSON integer written without fraction or exponent.
std::optional<std::uint64_t> plain_unsigned(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string text_or_empty(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::optional<ReplayLine> parse_line(std::string_view line) {
  auto v = json::parse(line);
  if (!v || !v->is_object()) return std::nullopt;
  const json::Value& obj = *v;
  ReplayLine out;
  // Only the low 32 bits of the epoch are kept, so 4294967297 becomes 1. A missing, negative or
  // fractional epoch gives 0.
  out.epoch = static_cast<std::uint32_t>(plain_unsigned(obj, "epoch").value_or(0) & 0xffffffffu);
  const std::string t = text_or_empty(obj, "t");
  if (t == "sleep") {
    out.kind = ReplayLine::Kind::sleep;
    out.ms = plain_unsigned(obj, "ms").value_or(0);
  } else if (t == "down") {
    auto msg = obj.find("msg");
    if (msg == obj.end()) return std::nullopt;
    out.kind = ReplayLine::Kind::down;
    out.msg = *msg;
  } else if (t == "gate") {
    out.kind = ReplayLine::Kind::gate;
    out.name = text_or_empty(obj, "name");
  } else if (t == "status") {
    out.kind = ReplayLine::Kind::status;
    const std::string state = text_or_empty(obj, "state");
    // Any state other than closed or reconnecting, including a missing one, is read as open.
    out.state = state == "closed" || state == "reconnecting" ? state : std::string("open");
    out.detail = text_or_empty(obj, "detail");
  }
  return out;
}

}  // namespace

std::vector<ReplayLine> parse_replay_script(std::string_view text) {
  std::vector<ReplayLine> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // One trailing carriage return is cut, so files with CRLF endings parse. A final newline ends
    // the loop without producing an empty line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto parsed = parse_line(line)) lines.push_back(std::move(*parsed));
    pos = last ? text.size() : end + 1;
  }
  return lines;
}

bool plain_gate_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length of 3 makes the NUL character part of the searched set instead of ending
  // the literal.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace orv::ws
