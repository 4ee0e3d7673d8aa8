/*
 * Builds the ordered list of paths to try when loading the Opus library. Some entries depend on
 * the executable's directory, which executable_dir reads from the /proc/self/exe link. When that
 * directory is unknown, only the environment override and the bare library name are listed.
 */
#include "opus/opus_candidates.hpp"

#include <system_error>

namespace orv::opus {

namespace fs = std::filesystem;

std::vector<std::string> opus_candidates(const platform::Env& env,
                                         const std::optional<fs::path>& exe_dir) {
  std::vector<std::string> out;
  // The trimmed lookup only decides whether the value is blank; the raw value is pushed, so any
  // surrounding spaces remain part of the path.
  if (platform::trimmed(env, "DESKTOP_OPUS_DLL")) out.push_back(*env.get("DESKTOP_OPUS_DLL"));
  if (exe_dir && !exe_dir->empty()) {
    fs::path dir = exe_dir->lexically_normal();
    if (!dir.has_filename() && dir != dir.root_path()) dir = dir.parent_path();  // "a/b/" -> "a/b"
    out.push_back((dir / kOpusLibraryName).string());
    fs::path current = dir;
    for (int i = 0; i < kVendorAncestors; ++i) {
      fs::path parent = current.parent_path();
      // Example: from "/opt/app/bin" this adds "/opt/app", "/opt" and "/" as ancestors. The parent
      // of "/" is "/" itself, so the loop stops there even before 8 steps.
      if (parent.empty() || parent == current) break;
      out.push_back((parent / kVendorSubdir / kOpusLibraryName).string());
      current = parent;
    }
  }
  out.emplace_back(kOpusLibraryName);
  return out;
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // A failed read or a relative link target both give nullopt, so opus_candidates then skips the
  // executable-relative entries.
  if (ec || !exe.is_absolute()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace orv::opus
