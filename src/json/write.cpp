// The compact writer. It walks the value with an explicit stack, so values nested far deeper than
// anything we build (gateway payloads pass through) cannot exhaust the call stack.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json.hpp"
#include "json/utf8.hpp"

namespace orv::json {
namespace {

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = utf8_step(text, pos);
    if (!step.valid) {
      out.append(kReplacementChar);
    } else if (step.length > 1) {
      out.append(text.substr(pos, step.length));
    } else {
      const auto c = static_cast<unsigned char>(text[pos]);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
    }
    pos += step.length;
  }
  out.push_back('"');
}

template <class Int>
void append_integer(std::string& out, Int value) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, ec == std::errc{} ? end : buf);
}

template <class J>
class Writer {
 public:
  std::string run(const J& root) {
    open(root);
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next == frame.size()) {
        out_.push_back(frame.array != nullptr ? ']' : '}');
        stack_.pop_back();
        continue;
      }
      if (frame.next > 0) out_.push_back(',');
      const J* child = nullptr;
      if (frame.array != nullptr) {
        child = &(*frame.array)[frame.next];
      } else {
        const Member& m = frame.members[frame.next];
        append_escaped(out_, m.key);
        out_.push_back(':');
        child = m.value;
      }
      ++frame.next;
      open(*child);  // may push onto stack_: frame is not used past this point
    }
    return std::move(out_);
  }

 private:
  struct Member {
    std::string_view key;
    const J* value;
  };
  struct Frame {
    const typename J::array_t* array = nullptr;  // null for an object
    std::vector<Member> members;
    std::size_t next = 0;
    std::size_t size() const { return array != nullptr ? array->size() : members.size(); }
  };

  // Writes a scalar in full, or the opening bracket of a container and pushes its frame.
  // get_ref only throws on a type mismatch, which the switch rules out.
  void open(const J& v) {
    switch (v.type()) {
      case nlohmann::detail::value_t::object: {
        out_.push_back('{');
        stack_.push_back(Frame{nullptr, members_of(v.template get_ref<const typename J::object_t&>()), 0});
        return;
      }
      case nlohmann::detail::value_t::array: {
        out_.push_back('[');
        stack_.push_back(Frame{&v.template get_ref<const typename J::array_t&>(), {}, 0});
        return;
      }
      case nlohmann::detail::value_t::string:
        append_escaped(out_, v.template get_ref<const typename J::string_t&>());
        return;
      case nlohmann::detail::value_t::boolean:
        out_ += v.template get_ref<const typename J::boolean_t&>() ? "true" : "false";
        return;
      case nlohmann::detail::value_t::number_integer:
        append_integer(out_, v.template get_ref<const typename J::number_integer_t&>());
        return;
      case nlohmann::detail::value_t::number_unsigned:
        append_integer(out_, v.template get_ref<const typename J::number_unsigned_t&>());
        return;
      case nlohmann::detail::value_t::number_float:
        out_ += write_double(v.template get_ref<const typename J::number_float_t&>());
        return;
      case nlohmann::detail::value_t::null:
      case nlohmann::detail::value_t::binary:     // no JSON form
      case nlohmann::detail::value_t::discarded:  // a failed parse's marker
      default:
        out_ += "null";
        return;
    }
  }

  // The members in written order. Keys that are not UTF-8 are written repaired, which can change
  // their order among sorted keys and can make two keys equal: then order by the repaired bytes
  // (for sorted objects) and keep the first of equal keys.
  std::vector<Member> members_of(const typename J::object_t& object) {
    std::vector<Member> members;
    members.reserve(object.size());
    bool repaired = false;
    for (const auto& [key, value] : object) {
      if (is_valid_utf8(key)) {
        members.push_back({key, &value});
      } else {
        repaired_keys_.push_back(to_valid_utf8(key));
        members.push_back({repaired_keys_.back(), &value});
        repaired = true;
      }
    }
    if (!repaired) return members;
    constexpr bool kSorted = std::is_same_v<J, Value>;
    if constexpr (kSorted) {
      std::stable_sort(members.begin(), members.end(),
                       [](const Member& a, const Member& b) { return a.key < b.key; });
    }
    std::vector<Member> unique;
    unique.reserve(members.size());
    for (const Member& m : members) {
      const auto same_key = [&](const Member& u) { return u.key == m.key; };
      const bool seen = kSorted ? (!unique.empty() && unique.back().key == m.key)
                                : std::any_of(unique.begin(), unique.end(), same_key);
      if (!seen) unique.push_back(m);
    }
    return unique;
  }

  std::string out_;
  std::vector<Frame> stack_;
  std::deque<std::string> repaired_keys_;  // deque: the members' views stay valid as it grows
};

}  // namespace

std::string write(const Value& v) { return Writer<Value>{}.run(v); }
std::string write(const Record& v) { return Writer<Record>{}.run(v); }

}  // namespace orv::json
