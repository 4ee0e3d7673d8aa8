#pragma once
// Where the Opus library is looked for, in order.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.hpp"

namespace orv::opus {

// The file name of the Opus runtime library, beside the executable, in the vendor folders and in
// the system's library search.
inline constexpr const char* kOpusLibraryName = "libopus.so.0";
// Below each ancestor of the executable's directory.
inline constexpr const char* kVendorSubdir = "vendor/opus/linux-x64";
inline constexpr int kVendorAncestors = 8;

// 1. DESKTOP_OPUS_DLL exactly as set, when it is not blank;
// 2. the library beside the executable;
// 3. vendor/opus/linux-x64/ under up to 8 ancestors of the executable's directory, nearest first;
// 4. the library by name through the system search (the distribution's package).
// Without an executable directory only 1 and 4 remain.
std::vector<std::string> opus_candidates(const platform::Env& env,
                                         const std::optional<std::filesystem::path>& exe_dir);

// The directory of the running executable, or nullopt when it cannot be determined.
std::optional<std::filesystem::path> executable_dir();

}  // namespace orv::opus
