#include "installer/http_fetch.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace varnoke::installer {
namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kStallSeconds = 30;
constexpr int kMaxRedirects = 10;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// 127.0.0.0/8 written as four decimal parts, [::1], or the name localhost.
bool is_loopback_host(std::string_view host) {
  if (iequals(host, "localhost") || host == "[::1]" || host == "::1") return true;
  int parts = 0;
  size_t start = 0;
  while (start <= host.size()) {
    size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    std::string_view part = host.substr(start, end - start);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != part.npos) {
      return false;
    }
    if (parts == 0 && part != "127") return false;
    ++parts;
    start = end + 1;
  }
  return parts == 4;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  uint64_t max_body = 0;
  bool too_large = false;
  bool discard = false;  // a redirect or failure status: its body is not wanted
  bool checked_head = false;
  const ProgressFn* progress = nullptr;
  std::chrono::steady_clock::time_point last_progress{};
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!t->checked_head) {
    t->checked_head = true;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    t->discard = status < 200 || status > 299;
    curl_off_t announced = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (!t->discard && announced > 0 && static_cast<uint64_t>(announced) <= t->max_body) {
      t->body.reserve(static_cast<size_t>(announced));
    }
  }
  if (t->discard) return 0;  // ends the transfer; the status is what counts
  if (length > t->max_body - t->body.size()) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, length);
  return length;
}

int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->progress == nullptr || !*t->progress || t->discard) return 0;
  auto clock = std::chrono::steady_clock::now();
  if (now > 0 && clock - t->last_progress >= kProgressInterval) {
    t->last_progress = clock;
    (*t->progress)(
        static_cast<uint64_t>(now),
        total > 0 ? std::optional<uint64_t>(static_cast<uint64_t>(total)) : std::nullopt);
  }
  return 0;
}

std::string mib(uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

Status check_fetch_address(const std::string& url) {
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return make_error("out of memory");
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return make_error("invalid address " + url + ": " + curl_url_strerror(rc));
  }
  char* raw_scheme = nullptr;
  char* raw_host = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw_scheme, 0);
  std::unique_ptr<char, CurlStringDeleter> scheme(raw_scheme);
  curl_url_get(parsed.get(), CURLUPART_HOST, &raw_host, 0);
  std::unique_ptr<char, CurlStringDeleter> host(raw_host);
  const std::string_view s = scheme ? scheme.get() : "";
  if (iequals(s, "https")) return unit;
  if (iequals(s, "http") && host && is_loopback_host(host.get())) return unit;
  if (iequals(s, "http")) {
    return make_error("refused to fetch " + url + ": plain http is allowed only on this machine");
  }
  return make_error("refused to fetch " + url + ": URL scheme is not allowed");
}

FetchResult http_fetch(const std::string& url, const ProgressFn& progress, uint64_t max_body) {
  global_init();
  FetchResult result;
  auto connect_failure = [&](std::string text) {
    result.failure = {FetchFailure::Kind::Connect, std::move(text), ""};
    return result;
  };
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return connect_failure("the HTTP client could not start");
  CURL* c = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer t;
  t.curl = c;
  t.max_body = max_body;
  t.progress = &progress;

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, hop by hop
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  std::string current = url;
  for (int hop = 0;; ++hop) {
    if (auto allowed = check_fetch_address(current); !allowed)
      return connect_failure(allowed.error());
    curl_easy_setopt(c, CURLOPT_URL, current.c_str());
    t.body.clear();
    t.checked_head = false;
    t.discard = false;
    t.too_large = false;
    error_buffer[0] = '\0';
    CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    auto client_text = [&] {
      return error_buffer[0] != '\0' ? std::string(error_buffer)
                                     : std::string(curl_easy_strerror(code));
    };
    if (status == 0) return connect_failure(client_text());

    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (status >= 300 && status <= 399 && location != nullptr) {
      if (hop + 1 > kMaxRedirects) {
        return connect_failure("Maximum (" + std::to_string(kMaxRedirects) +
                               ") redirects followed");
      }
      current = location;
      continue;
    }
    if (status < 200 || status > 299) {
      result.failure = {FetchFailure::Kind::Status, "", status_with_reason(status)};
      return result;
    }
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      result.failure = {FetchFailure::Kind::Body,
                        "the response is larger than " + mib(max_body) + ", the most accepted", ""};
      return result;
    }
    if (code != CURLE_OK) {
      result.failure = {FetchFailure::Kind::Body, client_text(), ""};
      return result;
    }
    if (progress) {
      progress(t.body.size(), std::optional<uint64_t>(t.body.size()));
    }
    result.body = std::move(t.body);
    return result;
  }
}

std::string status_with_reason(long status) {
  static const std::pair<long, const char*> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(status) + " " + reason;
  }
  return std::to_string(status);
}

}  // namespace varnoke::installer
