/*
 * Reads the recognition engine and model choice from the environment. text_var treats a value that
 * is not valid UTF-8 as unset. asr_engine_is_cloud compares the trimmed value to "cloud", ignoring
 * ASCII case. asr_model_name uses that answer to choose the local model name or a cloud model
 * name. The overloads without arguments read the process environment.
 */
#include "asr/engine_choice.hpp"

#include <optional>
#include <system_error>

#include "json/utf8.hpp"

namespace orv::asr {

namespace {

// A value that is not valid text counts as unset.
std::optional<std::string> text_var(const platform::Env& env, std::string_view name) {
  std::optional<std::string> v = env.get(name);
  if (v && !json::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A..Z are folded; every other byte, including non-ASCII, must match exactly. After
    // trimming, " CLOUD " counts as cloud.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool asr_engine_is_cloud(const platform::Env& env) {
  std::optional<std::string> v = text_var(env, "DESKTOP_ASR_ENGINE");
  return v && equals_ascii_ci(platform::trim_view(*v), "cloud");
}

bool asr_engine_is_cloud() { return asr_engine_is_cloud(platform::process_env()); }

std::string asr_model_name(const platform::Env& env) {
  if (!asr_engine_is_cloud(env)) return std::string(kLocalModelName);
  std::optional<std::string> v = text_var(env, "DESKTOP_ASR_CLOUD_MODEL");
  // Read only when the engine is cloud. A non-blank value is returned as it is, untrimmed.
  if (v && !platform::trim_view(*v).empty()) return *v;
  return std::string(kDefaultCloudModelName);
}

std::string asr_model_name() { return asr_model_name(platform::process_env()); }

std::vector<std::string> model_dir_missing_files(const std::filesystem::path& dir) {
  std::vector<std::string> missing;
  for (std::string_view name : kLocalModelFiles) {
    std::error_code ec;
    // The error_code overload does not throw. An error, a missing entry, a directory or any other
    // non-regular file counts as missing; symlinks are followed.
    auto st = std::filesystem::status(dir / name, ec);
    if (ec || st.type() != std::filesystem::file_type::regular) missing.emplace_back(name);
  }
  return missing;
}

}  // namespace orv::asr
