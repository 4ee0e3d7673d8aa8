#pragma once
// The origin ("scheme://host[:port]") of an absolute hierarchical URI, for deciding what the page
// may reach and which page may call the backend.

#include <optional>
#include <string>
#include <string_view>

namespace orv::platform {

// Scheme and authority in lower case, joined by "://". Nullopt for anything that is not an absolute
// URI with an authority, and for an authority carrying user information ("a@b"), which only ever
// serves to disguise where a URI leads.
std::optional<std::string> uri_origin(std::string_view uri);

// Whether `uri` lies on `origin` (as written by uri_origin).
bool on_origin(std::string_view uri, std::string_view origin);

// The part of `uri` after its origin: path, query and fragment ("" when there is none).
std::string_view after_origin(std::string_view uri);

}  // namespace orv::platform
