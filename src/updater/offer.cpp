/*
 * Reads an update offer from JSON and decides whether it is newer than the running version and
 * which download fits this machine. read_offer checks version, notes, date and downloads in that
 * order and stops at the first malformed part, so a malformed offer is an error even when it is
 * not newer. Only then are the versions compared and a download picked by platform key. The date
 * is rewritten into one canonical form on the way.
 */
#include "updater/offer.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace varnoke::updater {
namespace {

Result<std::string> text_member(const Json& object, const char* key) {
  if (!object.contains(key))
    return make_error(std::string("the update offer has no \"") + key + "\"");
  if (!object[key].is_string())
    return make_error(std::string("the update offer's \"") + key + "\" is not a text");
  return object[key].get<std::string>();
}

// A member that is absent, null or a text.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  if (!object.contains(key) || object[key].is_null()) return std::optional<std::string>();
  if (!object[key].is_string())
    return make_error(std::string("the update offer's \"") + key + "\" is not a text");
  return std::optional<std::string>(object[key].get<std::string>());
}

struct Download {
  std::string url;
  std::string signature;
};

// `where` only names the place in error texts. The URL has to be absolute; the signature is passed
// on as it came, without being decoded here.
Result<Download> read_download(const Json& object, const std::string& where) {
  if (!object.is_object()) return make_error("the update offer's " + where + " is not an object");
  auto url = text_member(object, "url");
  if (!url) return url.take_error();
  auto signature = text_member(object, "signature");
  if (!signature) return signature.take_error();
  if (!is_absolute_url(*url))
    return make_error("the update offer's " + where + " has no absolute URL: " + *url);
  return Download{std::move(*url), std::move(*signature)};
}

// Takes exactly `count` digits off the front: "07:30" with a count of 2 gives 7 and leaves ":30".
// On failure neither `text` nor `out` is changed.
bool read_digits(std::string_view& text, size_t count, int& out) {
  if (text.size() < count) return false;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  text.remove_prefix(count);
  return true;
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// Pads to two digits, 7 to "07". Right for 0 to 99 only, so callers check their ranges first.
std::string two(int v) {
  return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
}

// `month` must be 1 to 12, as it indexes the table. By the century rule 2000 is a leap year and
// 1900 is not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

std::vector<std::string> platform_keys() {
  // A Linux copy carries no installer kind, so there is one key.
  return {std::string(kTarget) + "-" + std::string(kArch)};
}

// A text without a scheme is refused by curl's parser. The flag admits schemes this curl cannot
// fetch, so a pass says nothing about the transport.
bool is_absolute_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  return parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

std::optional<std::string> canonical_rfc3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  std::string_view t = text;
  if (!read_digits(t, 4, year) || !take(t, '-') || !read_digits(t, 2, month) || !take(t, '-') ||
      !read_digits(t, 2, day))
    return std::nullopt;
  if (t.empty() || (t.front() != 'T' && t.front() != 't' && t.front() != ' ')) return std::nullopt;
  t.remove_prefix(1);
  if (!read_digits(t, 2, hour) || !take(t, ':') || !read_digits(t, 2, minute) || !take(t, ':') ||
      !read_digits(t, 2, second))
    return std::nullopt;
  std::string fraction;
  if (take(t, '.')) {
    // One to nine digits are accepted, then trailing zeros go: ".120" becomes ".12", and ".000"
    // leaves no fraction at all.
    size_t n = 0;
    while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
    if (n == 0 || n > 9) return std::nullopt;
    fraction = std::string(t.substr(0, n));
    t.remove_prefix(n);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  std::string offset;
  if (take(t, 'Z') || take(t, 'z')) {
    offset = "Z";
  } else {
    if (t.empty() || (t.front() != '+' && t.front() != '-')) return std::nullopt;
    char sign = t.front();
    t.remove_prefix(1);
    int oh, om;
    if (!read_digits(t, 2, oh) || !take(t, ':') || !read_digits(t, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // A zero offset of either sign becomes "Z"; another one is kept, since the time is not
    // converted to UTC.
    offset = oh == 0 && om == 0 ? "Z" : std::string(1, sign) + two(oh) + ":" + two(om);
  }
  if (!t.empty()) return std::nullopt;
  // The month is tested before the day because days_in_month indexes with it. Second 60 is
  // admitted, as a leap second is written that way.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60)
    return std::nullopt;
  std::string out = std::to_string(year);
  // The year came from four digits, so its text has 1 to 4 and the subtraction cannot wrap: year
  // 33 becomes "0033".
  out.insert(0, 4 - out.size(), '0');
  out +=
      "-" + two(month) + "-" + two(day) + "T" + two(hour) + ":" + two(minute) + ":" + two(second);
  if (!fraction.empty()) out += "." + fraction;
  return out + offset;
}

// Has three outcomes: an error for a malformed offer or a newer one without a package for `keys`,
// an empty optional when the offer is not newer, and otherwise the update.
Result<std::optional<FoundUpdate>> read_offer(const Json& document,
                                              const manifest::SemanticVersion& running,
                                              std::span<const std::string> keys) {
  if (!document.is_object()) return make_error("the update offer is not a JSON object");
  if (document.contains("version") && document.contains("name"))
    return make_error("the update offer has both \"version\" and \"name\"");
  auto version_text = text_member(document, document.contains("name") ? "name" : "version");
  if (!version_text) return version_text.take_error();
  // A view into `version_text`; leading v's are stripped, so "v1.2.0" is parsed as "1.2.0".
  std::string_view bare = *version_text;
  while (bare.starts_with('v')) bare.remove_prefix(1);
  auto version = manifest::parse_semantic_version(bare);
  if (!version) return make_error("the update offer's version is not valid: " + *version_text);

  auto notes = optional_text(document, "notes");
  if (!notes) return notes.take_error();
  auto pub_date = optional_text(document, "pub_date");
  if (!pub_date) return pub_date.take_error();
  std::optional<std::string> date;
  if (*pub_date) {
    date = canonical_rfc3339(**pub_date);
    if (!date)
      return make_error("the update offer's pub_date is not an RFC 3339 date-time: " + **pub_date);
  }

  // Every download the document names must be well formed.
  std::optional<Download> chosen;
  // A null "platforms" counts as absent, and the download is then read from the document itself.
  const bool has_platforms = document.contains("platforms") && !document["platforms"].is_null();
  if (has_platforms) {
    const Json& platforms = document["platforms"];
    if (!platforms.is_object()) return make_error("the update offer's platforms is not an object");
    for (const auto& [key, entry] : platforms.items()) {
      auto download = read_download(entry, "platform " + key);
      if (!download) return download.take_error();
    }
  } else {
    auto download = read_download(document, "top level");
    if (!download) return download.take_error();
    chosen = std::move(*download);
  }

  // An equal version is no update either. Coming before the choice by key, this keeps an offer
  // that is not newer from failing for want of a package.
  if (!(*version > running)) return std::optional<FoundUpdate>();

  if (has_platforms) {
    // The first key present wins, so the order of `keys` is the order of preference. value() has a
    // result here because the loop above already read the same entry without error.
    for (const auto& key : keys) {
      if (document["platforms"].contains(key)) {
        chosen = read_download(document["platforms"][key], "platform " + key).value();
        break;
      }
    }
    if (!chosen) {
      std::string wanted;
      for (const auto& key : keys) wanted += (wanted.empty() ? "" : ", ") + key;
      return make_error("the update offer has no package for this platform (" + wanted + ")");
    }
  }
  FoundUpdate found;
  found.version = version->text();
  found.current_version = running.text();
  found.date = std::move(date);
  found.notes = std::move(*notes);
  found.raw = document;
  found.download_url = std::move(chosen->url);
  found.signature = std::move(chosen->signature);
  return std::optional<FoundUpdate>(std::move(found));
}

}  // namespace varnoke::updater
