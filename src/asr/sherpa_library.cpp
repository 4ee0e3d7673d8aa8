/*
 * Loads ONNX Runtime with global symbols, then opens the sherpa-onnx C API library and binds each
 * function it needs into a SherpaApi table. load_sherpa serializes callers with a static mutex and
 * keeps the first successful result in a heap object that is never freed, so later calls return
 * the same table pointer. A failed attempt caches nothing, so the next call tries again. Errors
 * carry the library's file name and the loader's text.
 */
#include "asr/sherpa_library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <system_error>

#include "platform/dyn_lib.hpp"

namespace orv::asr {

namespace {

// An empty dir yields the bare file name, which dlopen then resolves through the system search
// path; otherwise the name is joined onto dir.
std::string lib_path(const std::filesystem::path& dir, std::string_view name) {
  return dir.empty() ? std::string(name) : (dir / name).string();
}

// ONNX Runtime must be global so that the C API library resolves against this copy; it is never
// unloaded, so only the handle's existence matters.
Result<void, std::string> load_onnx_runtime(const std::string& path) {
  // Clears any earlier loader error, so the text read after a failure belongs to this dlopen call.
  dlerror();
  if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    const char* text = dlerror();
    return err(std::string(text != nullptr ? text : "dlopen failed"));
  }
  return Ok{};
}

Result<SherpaApi, std::string> bind(const platform::DynLib& lib) {
  SherpaApi api{};
  Result<void, std::string> bound_all = Ok{};
  // Once one symbol fails, later calls return early, so the reported error names the first missing
  // function.
  auto need = [&](const char* name, auto& fn) {
    if (!bound_all) return;
    if (auto bound = lib.function(name, fn); !bound) bound_all = err(std::move(bound).error());
  };
  need("SherpaOnnxCreateOnlineRecognizer", api.create_recognizer);
  need("SherpaOnnxDestroyOnlineRecognizer", api.destroy_recognizer);
  need("SherpaOnnxCreateOnlineStream", api.create_stream);
  need("SherpaOnnxDestroyOnlineStream", api.destroy_stream);
  need("SherpaOnnxOnlineStreamAcceptWaveform", api.accept_waveform);
  need("SherpaOnnxIsOnlineStreamReady", api.is_ready);
  need("SherpaOnnxDecodeMultipleOnlineStreams", api.decode_multiple);
  need("SherpaOnnxOnlineStreamIsEndpoint", api.is_endpoint);
  need("SherpaOnnxGetOnlineStreamResultAsJson", api.result_json);
  need("SherpaOnnxDestroyOnlineStreamResultJson", api.destroy_result_json);
  need("SherpaOnnxOnlineStreamReset", api.reset);
  if (!bound_all) return err(std::move(bound_all).error());
  return api;
}

struct Loaded {
  platform::DynLib lib;
  SherpaApi api{};
};

}  // namespace

std::filesystem::path executable_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link gives an empty path, which load_sherpa treats as leaving the search to the
  // system loader.
  if (ec) return {};
  return exe.parent_path();
}

Result<const SherpaApi*, NativeLoadError> load_sherpa(const std::filesystem::path& dir) {
  // Process-wide once loaded, and deliberately never freed: unloading native code that keeps
  // static state and threads of its own is not worth doing at exit.
  static std::mutex mu;
  static Loaded* loaded = nullptr;
  std::lock_guard lock(mu);
  if (loaded != nullptr) return &loaded->api;

  // ONNX Runtime goes first so that its global symbols are already present when the C API library
  // is opened and resolved.
  if (auto ort = load_onnx_runtime(lib_path(dir, kOnnxRuntimeLib)); !ort) {
    return err(NativeLoadError{std::string(kOnnxRuntimeLib), std::move(ort).error()});
  }
  auto lib = platform::DynLib::open(lib_path(dir, kSherpaLib));
  if (!lib) return err(NativeLoadError{std::string(kSherpaLib), std::move(lib).error()});
  auto api = bind(*lib);
  if (!api) return err(NativeLoadError{std::string(kSherpaLib), std::move(api).error()});
  // Reached only when both libraries opened and every function bound; the table is copied into the
  // kept object.
  loaded = new Loaded{std::move(*lib), *api};
  return &loaded->api;
}

}  // namespace orv::asr
