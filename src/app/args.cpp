/*
 * An Args payload is one of three things: bytes (bytes_ set, no keys), a JSON object, or null when
 * the text did not parse or was not an object. Every getter first finds its value through required
 * or optional, then converts it with a helper from the anonymous namespace. The helpers' texts are
 * wrapped by mismatch with the key and command, while missing-key and bytes-payload texts pass
 * through unwrapped. Nothing is cached; each getter looks its key up again.
 */
#include "app/args.hpp"

#include <limits>

#include "app/args_describe.hpp"

namespace orv::app {
namespace {

// An integer of the JSON value that fits [0, max], or the reader's description of why not.
Result<std::uint64_t, std::string> unsigned_in_range(const json::Value& v, std::uint64_t max,
                                                     std::string_view name) {
  // The unsigned branch comes first and the signed branch takes what is left. For u8 (max 255),
  // 255 passes, 256 fails with invalid_value, and -1 fails in the signed branch.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= max) return u;
    return err(invalid_value(v, name));
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    // The sign is checked before the cast, so a negative never wraps into a large unsigned value.
    if (i >= 0 && static_cast<std::uint64_t>(i) <= max) return static_cast<std::uint64_t>(i);
    return err(invalid_value(v, name));
  }
  // Floats never pass, whole or not; so an integer too large for 64 bits (read as a float) fails
  // here.
  return err(invalid_type(v, name));
}

Result<std::int64_t, std::string> signed64(const json::Value& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // An unsigned value above 9223372036854775807 has no i64 form and fails as invalid_value.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    return err(invalid_value(v, "i64"));
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return err(invalid_type(v, "i64"));
}

Result<std::string, std::string> string_of(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  return err(invalid_type(v, "a string"));
}

}  // namespace

Args::Args(std::string_view command, const platform::Payload& payload) : command_(command) {
  // A bytes payload is never parsed; every later getter fails with the bytes-payload text.
  if (std::holds_alternative<platform::BytesPayload>(payload)) {
    bytes_ = true;
    return;
  }
  auto parsed = json::parse(std::get<platform::JsonPayload>(payload).json);
  // A parse failure or a non-object leaves object_ null, so getters report missing keys rather
  // than a parse error.
  if (parsed && parsed->is_object()) object_ = std::move(*parsed);
}

ArgResult<const json::Value*> Args::required(std::string_view key) const {
  if (bytes_) {
    std::string t = "command ";
    t += command_;
    t += " expected a value for key ";
    t += key;
    t += " but the IPC call used a bytes payload";
    return err(std::move(t));
  }
  if (object_.is_object()) {
    auto it = object_.find(std::string(key));
    // The pointer is into object_ and stays valid as long as this Args.
    if (it != object_.end()) return &*it;
  }
  std::string t = "command ";
  t += command_;
  t += " missing required key ";
  t += key;
  return err(std::move(t));
}

ArgResult<const json::Value*> Args::optional(std::string_view key) const {
  // An optional key cannot be absent from bytes either; required supplies the bytes-payload text.
  if (bytes_) return required(key);  // bytes carry no keys at all: the bytes-payload text
  if (object_.is_object()) {
    auto it = object_.find(std::string(key));
    // A key that is present but null counts as absent.
    if (it != object_.end() && !it->is_null()) return &*it;
  }
  return static_cast<const json::Value*>(nullptr);
}

// With key "id" and command "open" this gives "invalid args `id` for command `open`: " followed by
// the description.
std::string Args::mismatch(std::string_view key, std::string description) const {
  std::string t = "invalid args `";
  t += key;
  t += "` for command `";
  t += command_;
  t += "`: ";
  t += description;
  return t;
}

ArgResult<std::string> Args::text(std::string_view key) const {
  auto v = required(key);
  // A missing key is reported as is, not wrapped by mismatch.
  if (!v) return err(std::move(v).error());
  auto s = string_of(**v);
  if (!s) return err(mismatch(key, std::move(s).error()));
  return std::move(s).value();
}

ArgResult<std::uint64_t> Args::u64(std::string_view key) const {
  auto v = required(key);
  if (!v) return err(std::move(v).error());
  auto n = unsigned_in_range(**v, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!n) return err(mismatch(key, std::move(n).error()));
  return *n;
}

ArgResult<std::uint32_t> Args::u32(std::string_view key) const {
  auto v = required(key);
  if (!v) return err(std::move(v).error());
  auto n = unsigned_in_range(**v, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!n) return err(mismatch(key, std::move(n).error()));
  // The range check above limits the value to the u32 maximum, so this cast cannot truncate.
  return static_cast<std::uint32_t>(*n);
}

ArgResult<std::uint8_t> Args::u8(std::string_view key) const {
  auto v = required(key);
  if (!v) return err(std::move(v).error());
  auto n = unsigned_in_range(**v, std::numeric_limits<std::uint8_t>::max(), "u8");
  if (!n) return err(mismatch(key, std::move(n).error()));
  return static_cast<std::uint8_t>(*n);
}

ArgResult<bool> Args::boolean(std::string_view key) const {
  auto v = required(key);
  if (!v) return err(std::move(v).error());
  if (!(*v)->is_boolean()) return err(mismatch(key, invalid_type(**v, "a boolean")));
  return (*v)->get<bool>();
}

ArgResult<json::Value> Args::json(std::string_view key) const {
  auto v = required(key);
  if (!v) return err(std::move(v).error());
  // The value is copied out, so the result does not depend on this Args staying alive.
  return **v;
}

ArgResult<std::optional<std::int64_t>> Args::opt_i64(std::string_view key) const {
  auto v = optional(key);
  if (!v) return err(std::move(v).error());
  // Absent or null is none; a present value of the wrong type is still an error.
  if (*v == nullptr) return std::optional<std::int64_t>{};
  auto n = signed64(**v);
  if (!n) return err(mismatch(key, std::move(n).error()));
  return std::optional<std::int64_t>{*n};
}

ArgResult<std::optional<std::uint64_t>> Args::opt_u64(std::string_view key) const {
  auto v = optional(key);
  if (!v) return err(std::move(v).error());
  if (*v == nullptr) return std::optional<std::uint64_t>{};
  auto n = unsigned_in_range(**v, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!n) return err(mismatch(key, std::move(n).error()));
  return std::optional<std::uint64_t>{*n};
}

ArgResult<std::optional<std::string>> Args::opt_text(std::string_view key) const {
  auto v = optional(key);
  if (!v) return err(std::move(v).error());
  if (*v == nullptr) return std::optional<std::string>{};
  auto s = string_of(**v);
  if (!s) return err(mismatch(key, std::move(s).error()));
  return std::optional<std::string>{std::move(s).value()};
}

ArgResult<std::optional<std::vector<std::string>>> Args::opt_text_list(std::string_view key) const {
  auto v = optional(key);
  if (!v) return err(std::move(v).error());
  if (*v == nullptr) return std::optional<std::vector<std::string>>{};
  // One non-string element fails the whole list; no partial list is returned.
  if (!(*v)->is_array()) return err(mismatch(key, invalid_type(**v, "a sequence")));
  std::vector<std::string> items;
  items.reserve((*v)->size());
  for (const auto& item : **v) {
    auto s = string_of(item);
    if (!s) return err(mismatch(key, std::move(s).error()));
    items.push_back(std::move(s).value());
  }
  return std::optional<std::vector<std::string>>{std::move(items)};
}

}  // namespace orv::app
