#pragma once
// The repository root: evidence logs and exports go under its `out`, the local model under its
// `models`.

#include <filesystem>

namespace orv::evidence {

// The first directory from `start` upward that holds an entry named ".git" (a directory, or a file
// as in a linked worktree); `start` itself when there is none.
std::filesystem::path repo_root_from(const std::filesystem::path& start);

// repo_root_from the current directory, or from "." when the current directory cannot be read.
// Searches again on every call.
std::filesystem::path repo_root();

}  // namespace orv::evidence
