/*
 * Fetches over HTTP with libcurl. http_get runs one request and follows redirects itself, so that
 * each new address passes the caller's check before it is contacted; libcurl's callbacks meanwhile
 * count, limit and store or pass on the body through a shared Transfer. The reply tells apart no
 * response, a broken or oversized body, and a full answer with its status. http_fetch sits on top
 * with the address rules for downloads and turns the reply into either a body or a failure ready
 * to be shown.
 */
#include "installer/http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "manifest/config.h"
#include "manifest/service_address.h"

namespace varnoke::installer {
namespace {

constexpr long kConnectTimeoutSeconds = 10;
// A time without data, not a limit on the whole transfer, so a large file on a slow line can still
// finish.
constexpr long kStallSeconds = 30;
constexpr int kMaxRedirects = 10;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// libcurl's global setup must run once before other use, and requests may start on several
// threads; later callers wait until the first has finished it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Strings handed out by the URL parser belong to libcurl's allocator, so they are released with
// curl_free and not with delete.
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What http_get and the callbacks share during a request. The counters and flags start afresh for
// each redirect hop; last_progress carries over, so the reporting interval spans hops.
struct Transfer {
  CURL* curl = nullptr;
  std::optional<uint64_t> announced;
  const HttpRequest* request = nullptr;
  HttpReply* reply = nullptr;
  uint64_t received = 0;
  bool too_large = false;
  bool discard = false;  // a redirect or failure status: its body is not wanted
  bool checked_head = false;
  std::chrono::steady_clock::time_point last_progress{};
};

// Returning anything but the full length makes libcurl end the transfer with a write error. The
// code uses that on purpose, and http_get then reads the flags to learn the reason.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const HttpRequest& request = *t->request;
  const size_t length = size * count;
  // Body bytes arrive after the headers, so status and length are known at the first piece. This
  // block runs once per hop, and not at all for an empty body, so begin is not called then.
  if (!t->checked_head) {
    t->checked_head = true;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    t->discard = status < 200 || status > 299;
    if (!t->discard) {
      curl_off_t announced = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      // The announced length is only a claim: the body grows with the bytes
      // that actually arrive, never reserved ahead on the server's word.
      if (announced >= 0) t->announced = static_cast<uint64_t>(announced);
      if (request.begin) request.begin(t->announced);
    }
  }
  if (t->discard) return 0;  // ends the transfer; the status is what counts
  // received never exceeds max_body, so the subtraction cannot wrap, while adding the two lengths
  // could. With a limit of 100 and 90 received, a piece of 11 is refused before any of it is
  // stored.
  if (length > request.max_body - t->received) {
    t->too_large = true;
    return 0;
  }
  t->received += length;
  // With a chunk receiver the bytes go there alone and reply.body stays empty.
  if (request.chunk) {
    request.chunk(std::string_view(data, length));
  } else {
    append_body(t->reply->body, std::string_view(data, length), t->announced);
  }
  return length;
}

// A result of 0 lets the transfer go on. Nothing is reported for a discarded body, so an error
// page is not shown as download progress.
int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->request->progress || t->discard) return 0;
  auto clock = std::chrono::steady_clock::now();
  // libcurl calls this far more often than a display needs; the interval holds reports to about
  // five a second.
  if (now > 0 && clock - t->last_progress >= kProgressInterval) {
    t->last_progress = clock;
    t->request->progress(
        static_cast<uint64_t>(now),
        total > 0 ? std::optional<uint64_t>(static_cast<uint64_t>(total)) : std::nullopt);
  }
  return 0;
}

bool is_https(const std::string& url) {
  return url.size() >= 8 && curl_strnequal(url.c_str(), "https://", 8);
}

std::string mib(uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

// Doubling keeps the number of copies low. Example: a full body of 1000 bytes gets 100 more, so
// 1100 are needed and 2000 would be reserved; an announced 1500 lowers that to 1500, while an
// announced 1000000 changes nothing.
void append_body(std::string& body, std::string_view bytes, std::optional<uint64_t> announced) {
  const size_t needed = body.size() + bytes.size();
  if (needed > body.capacity()) {
    size_t grown = std::max(needed, body.capacity() * 2);
    // The last step stops at the announced length rather than doubling past
    // it; no step goes beyond twice what has arrived.
    if (announced && *announced >= needed && *announced < grown)
      grown = static_cast<size_t>(*announced);
    body.reserve(grown);
  }
  body.append(bytes);
}

// Accepts https to any host and http only to this machine. The address is parsed by libcurl, which
// also makes the request, so both read the host in the same way.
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
  // A missing scheme becomes an empty text, fails both comparisons and ends in the last refusal.
  const char* s = scheme ? scheme.get() : "";
  if (curl_strequal(s, "https")) return unit;
  // The parser gives an IPv6 host in brackets, and a number it reads as an
  // IPv4 address ("0x7f.1") in four decimal parts; anything else it would
  // look up as a name, so only an address of this machine passes.
  if (curl_strequal(s, "http") && host && manifest::is_loopback_host(host.get())) {
    return unit;
  }
  if (curl_strequal(s, "http")) {
    return make_error("refused to fetch " + url + ": plain http is allowed only on this machine");
  }
  return make_error("refused to fetch " + url + ": URL scheme is not allowed");
}

// Kind Connect means that no usable response came, which includes refused addresses and too many
// redirects. Kind Body means a success status whose body failed. Answered covers every other final
// status, so callers must still look at the status.
HttpReply http_get(const HttpRequest& request) {
  global_init();
  HttpReply reply;
  // Moves the reply out, so each use must return at once.
  auto connect_failure = [&](std::string text) {
    reply.kind = HttpReply::Kind::Connect;
    reply.error = std::move(text);
    return std::move(reply);
  };
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return connect_failure("the HTTP client could not start");
  CURL* c = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer t;
  t.curl = c;
  t.request = &request;
  t.reply = &reply;

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& h : request.headers) {
    // On failure the old list is untouched and headers still frees it.
    curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
    if (grown == nullptr) return connect_failure("out of memory");
    (void)headers.release();
    // Appending usually returns the same head pointer. Without the release before it, this reset
    // would free the list it is about to keep.
    headers.reset(grown);
  }

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for timeouts, which would be unsound in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, hop by hop
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // Together with the next option: less than 1 byte per second for 30 seconds ends the transfer.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // Refuses by the announced length before the body is read. A response that announces none is
  // still stopped by the count in on_body.
  if (request.refuse_announced_oversize) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  std::string current = request.url;
  for (int hop = 0;; ++hop) {
    // Runs for the first address and for each redirect target, so a redirect cannot lead where a
    // direct request would be refused.
    if (request.check_address) {
      if (auto allowed = request.check_address(current); !allowed)
        return connect_failure(allowed.error());
    }
    curl_easy_setopt(c, CURLOPT_URL, current.c_str());
    // The handle and the Transfer are reused, so what the previous hop left must be cleared before
    // the next one.
    reply.body.clear();
    t.received = 0;
    t.checked_head = false;
    t.discard = false;
    t.too_large = false;
    t.announced.reset();
    error_buffer[0] = '\0';
    // The code is not judged yet: a discarded redirect or error body makes it a write error
    // although the status is the real answer.
    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    auto client_text = [&] {
      return error_buffer[0] != '\0' ? std::string(error_buffer)
                                     : std::string(curl_easy_strerror(code));
    };
    // No status line arrived at all, as with a failed name lookup, a refused connection or a TLS
    // error.
    if (status == 0) return connect_failure(client_text());

    char* location = nullptr;
    // libcurl gives the target as an absolute address, even for a relative Location. The text
    // belongs to the handle and is copied below before the next request replaces it.
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (status >= 300 && status <= 399 && location != nullptr) {
      // hop starts at 0, so ten redirects are followed and the eleventh, at hop 10, fails.
      if (hop + 1 > kMaxRedirects) {
        return connect_failure("Maximum (" + std::to_string(kMaxRedirects) +
                               ") redirects followed");
      }
      std::string next = location;
      if (request.keep_https && is_https(current) && !is_https(next))
        return connect_failure("refused to follow a redirect from https to " + next);
      current = std::move(next);
      continue;
    }
    reply.status = status;
    reply.kind = HttpReply::Kind::Answered;
    if (status < 200 || status > 299) {
      reply.body.clear();
      return reply;
    }
    // The limit shows up in two ways: the flag from counted bytes, or libcurl's own code from the
    // announced length. It is tested first because the counted case also leaves a write error in
    // code.
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      reply.kind = HttpReply::Kind::Body;
      reply.too_large = true;
    } else if (code != CURLE_OK) {
      // The bytes that came before the break stay in the body; the kind marks them as incomplete.
      reply.kind = HttpReply::Kind::Body;
      reply.error = client_text();
    }
    return reply;
  }
}

// The request sets no chunk receiver, so the whole body is gathered in memory, up to max_body.
FetchResult http_fetch(const std::string& url, const ProgressFn& progress, uint64_t max_body) {
  HttpRequest request;
  request.url = url;
  request.check_address = check_fetch_address;
  request.max_body = max_body;
  request.refuse_announced_oversize = true;
  request.progress = progress;
  HttpReply reply = http_get(request);
  FetchResult result;
  switch (reply.kind) {
    case HttpReply::Kind::Connect:
      result.failure = {FetchFailure::Kind::Connect, std::move(reply.error), ""};
      return result;
    case HttpReply::Kind::Body:
      result.failure = {FetchFailure::Kind::Body,
                        reply.too_large
                            ? "the response is larger than " + mib(max_body) + ", the most accepted"
                            : std::move(reply.error),
                        ""};
      return result;
    case HttpReply::Kind::Answered:
      break;
  }
  if (reply.status < 200 || reply.status > 299) {
    result.failure = {FetchFailure::Kind::Status, "", status_with_reason(reply.status)};
    return result;
  }
  // The interval may have swallowed the last report, so a final one shows the full size as both
  // received and total.
  if (progress) progress(reply.body.size(), std::optional<uint64_t>(reply.body.size()));
  result.body = std::move(reply.body);
  return result;
}

// Gives "404 Not Found" for a listed status and the bare number, such as "299", for others.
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
