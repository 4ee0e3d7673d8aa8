#pragma once
// A loaded shared library, unloaded when the handle goes away.

#include <cstring>
#include <string>
#include <type_traits>

#include "base/result.hpp"

namespace orv::platform {

class DynLib {
 public:
  // Loads `path` with every symbol bound at once and kept private to this handle. A path without a
  // slash goes through the system's library search. The error is the loader's own text.
  static Result<DynLib, std::string> open(const std::string& path);

  DynLib() = default;
  ~DynLib();
  DynLib(DynLib&& other) noexcept;
  DynLib& operator=(DynLib&& other) noexcept;
  DynLib(const DynLib&) = delete;
  DynLib& operator=(const DynLib&) = delete;

  bool is_open() const noexcept { return handle_ != nullptr; }
  // Unloads now; the handle is empty afterwards.
  void close() noexcept;

  // The address of `name`; a symbol that is missing or resolves to null is an error.
  Result<void*, std::string> symbol(const char* name) const;

  // Sets `fn` to the function `name`; `fn` is left alone on failure.
  template <class Fn>
    requires std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>
  Result<void, std::string> function(const char* name, Fn& fn) const {
    auto sym = symbol(name);
    if (!sym) return err(std::move(sym).error());
    void* address = *sym;
    static_assert(sizeof(fn) == sizeof(address));
    std::memcpy(&fn, &address, sizeof(fn));  // object-to-function pointer, as dlsym intends
    return Ok{};
  }

 private:
  explicit DynLib(void* handle) : handle_(handle) {}

  void* handle_ = nullptr;
};

}  // namespace orv::platform
