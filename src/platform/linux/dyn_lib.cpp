#include "platform/dyn_lib.hpp"

#include <dlfcn.h>

#include <utility>

namespace orv::platform {

namespace {

// dlerror() keeps its text per thread until the next call; an empty report still needs a text.
std::string loader_error(const char* fallback) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

Result<DynLib, std::string> DynLib::open(const std::string& path) {
  dlerror();  // drop a stale report from an earlier call on this thread
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return err(loader_error("dlopen failed, but system did not report the error"));
  return DynLib(handle);
}

DynLib::~DynLib() { close(); }

DynLib::DynLib(DynLib&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynLib& DynLib::operator=(DynLib&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void DynLib::close() noexcept {
  if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

Result<void*, std::string> DynLib::symbol(const char* name) const {
  if (handle_ == nullptr) return err(std::string("dlsym on a library that is not loaded"));
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) return err(loader_error("dlsym failed, but system did not report the error"));
  return address;
}

}  // namespace orv::platform
