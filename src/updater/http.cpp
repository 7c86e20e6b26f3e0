#include "updater/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "manifest/config.h"
#include "manifest/identity.h"

namespace varnoke::updater {
namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kStallSeconds = 30;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  CURL* curl = nullptr;
  const Request* request = nullptr;
  Response* response = nullptr;
  uint64_t received = 0;
  bool head_seen = false;
  bool keep = false;  // a 2xx body: wanted
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!t->head_seen) {
    t->head_seen = true;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    t->keep = status >= 200 && status <= 299;
    if (t->keep && t->request->begin) {
      curl_off_t announced = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      t->request->begin(announced >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(announced))
                                       : std::nullopt);
    }
  }
  // A redirect's or a failure's body is not wanted; its status is what counts.
  if (!t->keep) return length;
  if (length > t->request->max_body - t->received) {
    t->too_large = true;
    return 0;
  }
  t->received += length;
  if (t->request->chunk) {
    t->request->chunk(std::string_view(data, length));
  } else {
    t->response->body.append(data, length);
  }
  return length;
}

bool is_https(const std::string& url) {
  return url.size() >= 8 && curl_strnequal(url.c_str(), "https://", 8);
}

}  // namespace

Status check_service_address(const std::string& url) {
  return manifest::check_service_address(url);
}

std::string user_agent() {
  return std::string(manifest::kProductName) + "-updater/" + manifest::kVersion;
}

Result<Response> http_get(const Request& request) {
  global_init();
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return make_error("the HTTP client could not start");
  CURL* c = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  Response response;
  Transfer t{c, &request, &response};

  std::unique_ptr<curl_slist, ListFree> headers;
  for (const std::string& h : {"Accept: " + request.accept, "User-Agent: " + user_agent()}) {
    curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
    if (grown == nullptr) return make_error("out of memory");
    headers.release();
    headers.reset(grown);
  }

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, hop by hop
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  std::string current = request.url;
  for (int hop = 0;; ++hop) {
    if (auto allowed = check_service_address(current); !allowed) return allowed.take_error();
    curl_easy_setopt(c, CURLOPT_URL, current.c_str());
    t.head_seen = false;
    t.keep = false;
    error_buffer[0] = '\0';
    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    auto client_text = [&] {
      return error_buffer[0] != '\0' ? std::string(error_buffer)
                                     : std::string(curl_easy_strerror(code));
    };
    if (status == 0) return make_error(client_text());

    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (status >= 300 && status <= 399 && location != nullptr) {
      if (hop + 1 > kMaxRedirects)
        return make_error("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
      std::string next = location;
      if (is_https(current) && !is_https(next))
        return make_error("refused to follow a redirect from https to " + next);
      current = std::move(next);
      continue;
    }
    if (t.too_large) {
      return make_error("the answer is larger than " + std::to_string(request.max_body >> 20) +
                        " MiB, the most accepted");
    }
    if (code != CURLE_OK && status >= 200 && status <= 299) return make_error(client_text());
    response.status = status;
    return response;
  }
}

}  // namespace varnoke::updater
