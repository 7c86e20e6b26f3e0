/*
 * Serves the packed UI to WebKit under the application's own scheme and decides which addresses
 * belong to its origin. register_app_scheme installs on_scheme_request with the asset store as its
 * data; each request is checked by is_own_uri, looked up in the store, and finished with the bytes
 * or a not-found error. app_relative_uri works the other way, turning a relative address into a
 * full one under the same origin.
 */
#include "shell/scheme.h"

#include <memory>
#include <string_view>
#include <vector>

namespace varnoke::shell {
namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const manifest::EmbeddedAssetStore*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<manifest::AssetResponse> response;
  // The scheme alone is not enough: an address with another host leaves the response empty and
  // ends as not found.
  if (is_own_uri(uri)) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    response = manifest::resolve_asset_request(assets, path ? path : "");
  }
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto body = std::make_unique<std::vector<uint8_t>>(std::move(response->body));
  // Size and data pointer are read before release() gives the vector to GBytes, whose free
  // function deletes it once the last reference is gone.
  gsize size = body->size();
  const void* bytes_data = body->data();
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_data, size, [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
      body.release());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(reply, response->content_type.c_str());
  webkit_uri_scheme_response_set_status(reply, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // These drop only the local references; WebKit and the stream hold their own while the body is
  // being read.
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool is_own_uri(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view u(uri);
  std::string_view origin(kOrigin);
  return u == origin || (u.starts_with(origin) && u.size() > origin.size() &&
                         (u[origin.size()] == '/' || u[origin.size()] == '?'));
}

std::optional<std::string> app_relative_uri(const std::string& url) {
  if (url.empty()) return std::string(kOrigin) + "/";
  // No scheme, no authority, no backslash tricks: only a path (with query)
  // under our origin.
  if (url.find("://") != std::string::npos || url.starts_with("//") ||
      url.find('\\') != std::string::npos)
    return std::nullopt;
  // A colon before the first slash, question mark or hash would end a scheme. "mailto:x" is
  // refused, while "index.html?t=1:2" passes, its colon at 14 coming after the question mark at
  // 10.
  size_t colon = url.find(':');
  size_t stop = url.find_first_of("/?#");
  if (colon != std::string::npos && (stop == std::string::npos || colon < stop))
    return std::nullopt;
  // Read as unsigned, so UTF-8 bytes from 0x80 up are not taken for negative values and refused as
  // control characters.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  return std::string(kOrigin) + (url.front() == '/' ? "" : "/") + url;
}

void register_app_scheme(WebKitWebContext* context, const manifest::EmbeddedAssetStore& assets) {
  // The store is passed as a borrowed pointer with no destroy function. The const_cast only fits
  // gpointer; the handler reads it as const again.
  webkit_web_context_register_uri_scheme(context, kScheme, &on_scheme_request,
                                         const_cast<manifest::EmbeddedAssetStore*>(&assets),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace varnoke::shell
