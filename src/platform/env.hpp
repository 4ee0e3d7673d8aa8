#pragma once
// The process environment behind an interface, so tests pass a map instead of calling setenv.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orv::platform {

class Env {
 public:
  virtual ~Env() = default;
  // The raw value as set (untrimmed), or nullopt when unset.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// Reads the real process environment.
class ProcessEnv final : public Env {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

// A fixed set of variables (tests).
class MapEnv final : public Env {
 public:
  MapEnv() = default;
  explicit MapEnv(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}
  std::optional<std::string> get(std::string_view name) const override {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }
  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

// The process environment, for production callers.
const Env& process_env();

// `s` without white space (ASCII and Unicode White_Space) at both ends.
std::string_view trim_view(std::string_view s);

// Trimmed value (see trim_view); nullopt when unset or blank.
std::optional<std::string> trimmed(const Env& env, std::string_view name);

}  // namespace orv::platform
