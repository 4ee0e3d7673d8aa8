#pragma once
// Lookup and decoding of the embedded page files (see the Asset record in platform/shell.hpp).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/shell.hpp"

namespace orv::platform {

// No page file comes near this; a stream that inflates past it is treated as broken.
inline constexpr std::size_t kMaxDecodedAssetBytes = std::size_t{64} << 20;

// The entry whose key is exactly `path` without its query string and fragment; "/" means
// "/index.html". Nothing else is rewritten, so "..", doubled slashes or percent escapes never match.
// Null when there is no such entry.
const Asset* find_asset(std::span<const Asset> table, std::string_view path);

// The file's bytes, or a message naming the asset when its stream is corrupt, truncated, followed
// by stray bytes, or larger than `max_bytes` once decoded.
Result<std::string, std::string> decode_asset(const Asset& asset,
                                              std::size_t max_bytes = kMaxDecodedAssetBytes);

}  // namespace orv::platform

namespace orv::ui {

// The built web UI, generated from ui/dist by orv_embed_assets (library orv_ui_assets).
extern const std::span<const orv::platform::Asset> kAssets;

}  // namespace orv::ui
