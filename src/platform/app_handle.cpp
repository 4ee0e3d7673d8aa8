#include "platform/app_handle.hpp"

#include <atomic>
#include <mutex>

namespace orv::platform {
namespace {

// Written once on the main thread, then only read: a once flag plus an atomic publish.
std::once_flag g_once;
std::shared_ptr<AppHandle> g_handle;
std::atomic<bool> g_set{false};

}  // namespace

bool set_global_app_handle(std::shared_ptr<AppHandle> handle) {
  bool stored = false;
  std::call_once(g_once, [&] {
    g_handle = std::move(handle);
    g_set.store(true, std::memory_order_release);
    stored = true;
  });
  return stored;
}

std::shared_ptr<AppHandle> global_app_handle() {
  if (!g_set.load(std::memory_order_acquire)) return nullptr;
  return g_handle;
}

}  // namespace orv::platform
