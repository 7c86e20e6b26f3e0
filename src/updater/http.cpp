/*
 * Adapts an updater request to the installer's HTTP client, handing over the address check, the
 * body limit and the chunk sinks, and turns the client's reply back into a status with a body, or
 * into an error text.
 */
#include "updater/http.h"

#include "installer/http_fetch.h"
#include "manifest/config.h"
#include "manifest/identity.h"
#include "manifest/service_address.h"

namespace varnoke::updater {

std::string user_agent() {
  return std::string(manifest::kProductName) + "-updater/" + manifest::kVersion;
}

Result<Response> http_get(const Request& request) {
  installer::HttpRequest get;
  get.url = request.url;
  get.headers = {"Accept: " + request.accept, "User-Agent: " + user_agent()};
  get.check_address = [](const std::string& url) { return manifest::check_service_address(url); };
  get.keep_https = true;
  get.max_body = request.max_body;
  get.begin = request.begin;
  get.chunk = request.chunk;
  installer::HttpReply reply = installer::http_get(get);
  // Tested before the general failure below so that the limit is named; shifting by 20 turns the
  // default of 1048576 bytes into "1 MiB".
  if (reply.kind == installer::HttpReply::Kind::Body && reply.too_large) {
    return make_error("the answer is larger than " + std::to_string(request.max_body >> 20) +
                      " MiB, the most accepted");
  }
  if (reply.kind != installer::HttpReply::Kind::Answered) return make_error(reply.error);
  return Response{reply.status, std::move(reply.body)};
}

}  // namespace varnoke::updater
