#pragma once
// Directory creation for files that hold interview content.

#include <filesystem>
#include <system_error>

namespace orv::evidence {

// Creates `dir` with every missing parent, each new directory with mode 0700 (existing ones are left
// as they are). Empty error code on success, also when `dir` already is a directory.
std::error_code create_private_dirs(const std::filesystem::path& dir);

}  // namespace orv::evidence
