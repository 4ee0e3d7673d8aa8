#pragma once
// Serves the embedded page files on the app origin through a custom URI scheme of the web context.

#include <span>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/shell.hpp"

namespace orv::platform {

// Registers the scheme of `app_origin` ("orvanta://app" → "orvanta") on `context` as secure and
// CORS-enabled (the page's module script is loaded in CORS mode) and answers its requests from
// `assets`. Requests for another host, or for a path the table lacks, fail as not found. `assets`
// must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const std::string& app_origin,
                           std::span<const Asset> assets);

}  // namespace orv::platform
