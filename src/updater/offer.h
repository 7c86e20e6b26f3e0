#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "manifest/config.h"

// Reading the update service's answer to a check: the offered version, its
// notes and date, and the package chosen for this platform.
namespace varnoke::updater {

// An update the service offers that is newer than the running version.
struct FoundUpdate {
  std::string version;               // canonical, without a leading "v"
  std::string current_version;       // the running version
  std::optional<std::string> date;   // "pub_date" written again in RFC 3339 form
  std::optional<std::string> notes;  // "notes" as received
  Json raw;                          // the whole answer
  std::string download_url;
  std::string signature;  // base64 text of the package's minisign signature file
};

// The platform keys looked up in "platforms", in order.
inline constexpr std::string_view kTarget = "linux";
inline constexpr std::string_view kArch = "x86_64";
std::vector<std::string> platform_keys();

// Reads an answer document. Nothing when the offered version is not newer
// than `running`; an error when the document is malformed (whatever the
// version) or, for a newer version, "platforms" has none of `keys`.
Result<std::optional<FoundUpdate>> read_offer(const Json& document,
                                              const manifest::SemanticVersion& running,
                                              std::span<const std::string> keys);

// An RFC 3339 date-time with offset ("2026-01-02T03:04:05.5+07:00"),
// written again in canonical form ("Z" for a zero offset, no trailing zeros
// in the fraction); nothing when `text` is not one.
std::optional<std::string> canonical_rfc3339(std::string_view text);

// Whether `url` parses as an absolute URL (a scheme and the rest).
bool is_absolute_url(const std::string& url);

}  // namespace varnoke::updater
