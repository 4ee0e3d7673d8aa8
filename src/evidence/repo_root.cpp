/*
 * Finds the repository root by walking up from a start directory through parent_path until a
 * directory holds a .git entry. When no directory has one, it falls back to the start directory.
 */
#include "evidence/repo_root.hpp"

#include <system_error>

namespace orv::evidence {

namespace {

// Any entry whose own metadata can be read counts, even a dangling link.
bool has_git_entry(const std::filesystem::path& dir) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(dir / ".git", ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::filesystem::path repo_root_from(const std::filesystem::path& start) {
  std::filesystem::path dir = start;
  while (true) {
    if (has_git_entry(dir)) return dir;
    std::filesystem::path parent = dir.parent_path();
    // An absolute path ends at the root, whose parent is itself, and a relative one such as "a/b"
    // ends after "a", whose parent is empty.
    if (parent.empty() || parent == dir) return start;
    dir = std::move(parent);
  }
}

std::filesystem::path repo_root() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  // For "." the parent is empty, so only "." itself is checked.
  if (ec || cwd.empty()) cwd = ".";
  return repo_root_from(cwd);
}

}  // namespace orv::evidence
