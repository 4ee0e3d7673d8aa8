#pragma once
// The pieces of orv_embed_assets: read the built page, compress it, write the C++ table.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orv::embed {

struct DistFile {
  std::string key;    // "/index.html", "/assets/index-<hash>.js"
  std::string mime;
  std::string bytes;  // the file as built
};

// Content type by the key's extension.
std::string mime_for(std::string_view key);

// Every regular file under `dist`, sorted by key. Fails unless dist is a directory holding
// index.html at its top and exactly one .js and one .css file.
Result<std::vector<DistFile>, std::string> read_dist(const std::filesystem::path& dist);

// A raw Brotli stream of `data` at the highest quality, in text mode for text types.
Result<std::string, std::string> brotli_compress(std::string_view data, bool text);

struct CompressedFile {
  std::string key;
  std::string mime;
  std::string brotli;
};

// The .cpp that defines orv::ui::kAssets over these files.
std::string render_table_cpp(const std::vector<CompressedFile>& files);

// Writes `content` to `path` unless the file already holds exactly that (its mtime then stays, so
// the build does not recompile it). Returns whether it wrote.
Result<bool, std::string> write_if_changed(const std::filesystem::path& path, std::string_view content);

// The whole tool: read, compress, render, write.
Result<bool, std::string> embed_dist(const std::filesystem::path& dist, const std::filesystem::path& out);

}  // namespace orv::embed
