/*
 * Serves the embedded asset table through a custom WebKit URI scheme. register_asset_scheme takes
 * the scheme name from the app origin and marks it secure and CORS-enabled. It then registers
 * serve with a heap-allocated SchemeSource that WebKit deletes through the destroy callback. serve
 * checks that the request is on the origin, then looks up and decodes the asset. It answers with
 * the bytes, the content type and status 200, or finishes the request with an error.
 */
#include "platform/linux/asset_scheme.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string_view>

#include "platform/assets.hpp"
#include "platform/linux/uri_origin.hpp"

namespace orv::platform {
namespace {

// The origin string is copied, but the assets span only views the table, which is why the table
// must outlive the context.
struct SchemeSource {
  std::string origin;
  std::span<const Asset> assets;
};

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* source = static_cast<const SchemeSource*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A null URI becomes an empty view, so the checks below never receive a null pointer.
  std::string_view view = uri ? std::string_view(uri) : std::string_view();
  if (!on_origin(view, source->origin)) return finish_not_found(request);

  std::string_view path = after_origin(view);
  // A request for the bare origin has an empty path and is served as "/", that is, the index page.
  const Asset* asset = find_asset(source->assets, path.empty() ? std::string_view("/") : path);
  if (!asset) return finish_not_found(request);

  auto decoded = decode_asset(*asset);
  if (!decoded) {
    // The message goes through "%s" so that any percent signs in it are not taken as format
    // directives.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", decoded.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  // The body lives on the heap so it outlives this call. The GBytes free function deletes it when
  // the last reference is dropped.
  auto* body = new std::string(std::move(decoded).value());
  const auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The memory stream keeps its own reference to the bytes, so dropping this one leaves the body
  // alive.
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  // Copied into a std::string to obtain a NUL-terminated pointer for the C calls below.
  const std::string mime(asset->mime);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // Also as a header, so that the page's fetch() sees the type like any server's.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const std::string& app_origin,
                           std::span<const Asset> assets) {
  const std::string scheme = app_origin.substr(0, app_origin.find(':'));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  auto* source = new SchemeSource{app_origin, assets};
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), serve, source,
      [](gpointer p) { delete static_cast<SchemeSource*>(p); });
}

}  // namespace orv::platform
