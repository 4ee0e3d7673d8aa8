#pragma once
// Which file of the built page a request target names, and the content type it is served with.

#include <filesystem>
#include <optional>
#include <string_view>

namespace orv::e2e {

// The regular file under `root` for a GET target ("/" is "/index.html"; query and fragment are
// ignored). Nullopt for anything that could leave `root`: "." or ".." segments, empty segments,
// backslashes, percent escapes, NUL bytes.
std::optional<std::filesystem::path> resolve_static(const std::filesystem::path& root, std::string_view target);

std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace orv::e2e
