#include "evidence/private_dirs.hpp"

#include <cerrno>

#include <sys/stat.h>

namespace orv::evidence {

namespace {

bool is_dir(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::error_code create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    std::filesystem::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
      if (std::error_code ec = create_private_dirs(parent)) return ec;
      if (::mkdir(dir.c_str(), 0700) == 0) return {};
      error = errno;
    }
  }
  // Already there (or made by someone else meanwhile) is fine as long as it is a directory.
  if (is_dir(dir)) return {};
  return std::error_code(error, std::system_category());
}

}  // namespace orv::evidence
