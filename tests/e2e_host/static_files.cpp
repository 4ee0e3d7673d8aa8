/*
 * Maps a request target to a regular file under the page root. It cuts off query and fragment,
 * refuses characters and segments that could change where the path points, then joins the
 * remaining segments one by one onto the root. content_type_for picks a response type from the
 * file extension alone.
 */
#include "e2e_host/static_files.hpp"

#include <system_error>

namespace orv::e2e {

std::optional<std::filesystem::path> resolve_static(const std::filesystem::path& root, std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target.front() != '/') return std::nullopt;
  if (target == "/") target = "/index.html";
  // The explicit length 3 keeps the NUL in the set, which a plain literal would end at; refusing
  // '%' means no escape is ever decoded.
  if (target.find_first_of(std::string_view("\\%\0", 3)) != std::string_view::npos) return std::nullopt;

  std::filesystem::path file = root;
  std::string_view rest = target.substr(1);
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // An empty segment comes from "//" or a trailing slash, e.g. "/assets/" ends in one.
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    file /= std::filesystem::path(segment);
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  std::error_code ec;
  // The error_code overload returns false instead of throwing for a missing path; a directory such
  // as "/assets" is refused here as well.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::string_view content_type_for(const std::filesystem::path& file) {
  const auto ext = file.extension();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  // Extensions compare case-sensitively, so ".HTML" falls through to octet-stream.
  return "application/octet-stream";
}

}  // namespace orv::e2e
