#pragma once
// Typed arguments of one invocation, taken out of its payload by key. Each getter answers the
// value or the window shell's own text for why it cannot be taken; the page receives that text as
// the rejection of its call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.hpp"
#include "json/json.hpp"
#include "platform/shell.hpp"

namespace orv::app {

template <class T>
using ArgResult = Result<T, std::string>;

class Args {
 public:
  // `command` names the command in the failure texts and must outlive the Args. A JSON payload is
  // parsed here once; one that is not a JSON object has no keys at all.
  Args(std::string_view command, const platform::Payload& payload);

  ArgResult<std::string> text(std::string_view key) const;
  ArgResult<std::uint64_t> u64(std::string_view key) const;
  ArgResult<std::uint32_t> u32(std::string_view key) const;
  ArgResult<std::uint8_t> u8(std::string_view key) const;
  ArgResult<bool> boolean(std::string_view key) const;
  // Any value, null included; only a missing key fails.
  ArgResult<json::Value> json(std::string_view key) const;

  // A missing key or null is none; any other value must fit the inner type.
  ArgResult<std::optional<std::int64_t>> opt_i64(std::string_view key) const;
  ArgResult<std::optional<std::uint64_t>> opt_u64(std::string_view key) const;
  ArgResult<std::optional<std::string>> opt_text(std::string_view key) const;
  ArgResult<std::optional<std::vector<std::string>>> opt_text_list(std::string_view key) const;

  // The getter for a parameter type of a command body.
  template <class T>
  ArgResult<T> get(std::string_view key) const;

 private:
  // The value under a required key, or the missing-key / bytes-payload text.
  ArgResult<const json::Value*> required(std::string_view key) const;
  // The value under an optional key, nullptr for a missing key or null.
  ArgResult<const json::Value*> optional(std::string_view key) const;
  std::string mismatch(std::string_view key, std::string description) const;

  std::string_view command_;
  bool bytes_ = false;
  json::Value object_;  // the payload when it is a JSON object, else null
};

template <class T>
ArgResult<T> Args::get(std::string_view key) const {
  if constexpr (std::is_same_v<T, std::string>) {
    return text(key);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return u64(key);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return u32(key);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return u8(key);
  } else if constexpr (std::is_same_v<T, bool>) {
    return boolean(key);
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return json(key);
  } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
    return opt_i64(key);
  } else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>) {
    return opt_u64(key);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return opt_text(key);
  } else if constexpr (std::is_same_v<T, std::optional<std::vector<std::string>>>) {
    return opt_text_list(key);
  } else {
    static_assert(!sizeof(T), "no argument getter for this parameter type");
  }
}

}  // namespace orv::app
