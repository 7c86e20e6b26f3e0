#include "manifest/config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <tuple>
#include <vector>

#include "manifest/identity.h"

// The public half of the key that signs published updates (the build
// setting VARNOKE_UPDATER_PUBKEY).
#ifndef VARNOKE_UPDATER_PUBKEY
#define VARNOKE_UPDATER_PUBKEY ""
#endif

namespace varnoke::manifest {
namespace {

// The product mark: a rounded tile in the brand blue with a white "V".
constexpr std::array<uint8_t, 32 * 32 * 4> make_icon() {
  std::array<uint8_t, 32 * 32 * 4> px{};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      int i = (y * 32 + x) * 4;
      // Rounded corners of radius 6.
      int cx = x < 6 ? 6 - x : (x > 25 ? x - 25 : 0);
      int cy = y < 6 ? 6 - y : (y > 25 ? y - 25 : 0);
      bool inside = cx * cx + cy * cy <= 36;
      if (!inside) continue;
      uint8_t r = 0x13, g = 0x7f, b = 0xec;
      // The "V": two strokes from the top corners to the bottom middle.
      int left = 8 + (y - 7) * 8 / 18;    // left stroke x at row y
      int right = 23 - (y - 7) * 8 / 18;  // right stroke x at row y
      bool stroke =
          y >= 7 && y <= 25 && ((x >= left && x <= left + 2) || (x >= right - 2 && x <= right));
      if (stroke) r = g = b = 0xff;
      px[static_cast<size_t>(i)] = r;
      px[static_cast<size_t>(i + 1)] = g;
      px[static_cast<size_t>(i + 2)] = b;
      px[static_cast<size_t>(i + 3)] = 0xff;
    }
  }
  return px;
}

constexpr std::array<uint8_t, 32 * 32 * 4> kIcon = make_icon();

constexpr const char* kDevUrl = "http://localhost:1420/";

Result<uint64_t> parse_number(std::string_view part) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return make_error("bad number");
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  if (ec != std::errc() || ptr != part.data() + part.size()) return make_error("bad number");
  return v;
}

// Dot-separated identifiers of ASCII letters, digits and "-", none empty;
// numeric ones without leading zeros when `strict_numbers`.
bool valid_identifiers(std::string_view part, bool strict_numbers) {
  size_t start = 0;
  while (true) {
    size_t dot = part.find('.', start);
    std::string_view id =
        part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    if (id.empty()) return false;
    bool numeric = true;
    for (char c : id) {
      bool digit = c >= '0' && c <= '9';
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!digit && !letter) return false;
      numeric = numeric && digit;
    }
    if (strict_numbers && numeric && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool all_digits(std::string_view id) {
  return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

// Identifier by identifier: numbers by value, others in ASCII order, a
// number below a non-number, and a shorter list below a longer one that
// starts with it.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    size_t da = a.find('.'), db = b.find('.');
    std::string_view ia = a.substr(0, da), ib = b.substr(0, db);
    a = da == std::string_view::npos ? std::string_view() : a.substr(da + 1);
    b = db == std::string_view::npos ? std::string_view() : b.substr(db + 1);
    bool na = all_digits(ia), nb = all_digits(ib);
    std::strong_ordering c = std::strong_ordering::equal;
    if (na && nb) {
      // Compared as numbers of any length (leading zeros may stand in builds).
      ia.remove_prefix(std::min(ia.find_first_not_of('0'), ia.size()));
      ib.remove_prefix(std::min(ib.find_first_not_of('0'), ib.size()));
      c = ia.size() <=> ib.size();
      if (c == 0) c = ia <=> ib;
    } else if (na != nb) {
      c = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = ia <=> ib;
    }
    if (c != 0) return c;
  }
  return a.empty() == b.empty()
             ? std::strong_ordering::equal
             : (a.empty() ? std::strong_ordering::less : std::strong_ordering::greater);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A development address: http(s)://host[:port]/path.
Status check_url(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0)
    return make_error("no scheme in " + std::string(url));
  std::string_view rest = url.substr(scheme + 3);
  if (rest.empty() || rest[0] == '/') return make_error("no host in " + std::string(url));
  return unit;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto refuse = [&] { return make_error("not a semantic version: " + std::string(text)); };
  SemanticVersion v;
  std::string_view core = text;
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(v.build, false)) return refuse();
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!valid_identifiers(v.pre_release, true)) return refuse();
  }
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    size_t dot = core.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return refuse();
    auto n = parse_number(core.substr(0, dot));
    if (!n) return refuse();
    *fields[i] = *n;
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  return v;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
      c != 0)
    return c;
  // A pre-release ranks below the release itself.
  if (pre_release.empty() != other.pre_release.empty())
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(pre_release, other.pre_release); c != 0) return c;
  // Equal precedence: no build part ranks below one.
  if (build.empty() != other.build.empty())
    return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(build, other.build);
}

std::string SemanticVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

IconImage default_window_icon() {
  return IconImage{kIcon, 32, 32};
}

namespace {

// A decimal number of one to three digits, without a leading zero (a zero
// could be read as octal by another parser), at most 255.
std::optional<unsigned> ipv4_part(std::string_view part) {
  if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != part.npos ||
      (part.size() > 1 && part[0] == '0'))
    return std::nullopt;
  unsigned value = 0;
  for (char c : part) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > 255) return std::nullopt;
  return value;
}

// An IPv4 address in 127.0.0.0/8, written as its four decimal parts.
bool is_ipv4_loopback(std::string_view host) {
  for (int i = 0; i < 4; ++i) {
    const size_t dot = host.find('.');
    if ((i < 3) != (dot != std::string_view::npos)) return false;
    auto value = ipv4_part(host.substr(0, dot));
    if (!value || (i == 0 && *value != 127)) return false;
    host = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
  }
  return true;
}

// The IPv6 address ::1 in any of its spellings: groups of one to four hex
// digits, at most one "::", nothing but zeros before the final 1.
bool is_ipv6_loopback(std::string_view text) {
  std::vector<uint32_t> head, tail;
  bool compressed = false;
  const size_t gap = text.find("::");
  if (gap != std::string_view::npos) {
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    compressed = true;
  }
  auto groups = [](std::string_view part, std::vector<uint32_t>& out) {
    while (!part.empty()) {
      const size_t colon = part.find(':');
      std::string_view g = part.substr(0, colon);
      if (g.empty() || g.size() > 4 || g.find_first_not_of("0123456789abcdefABCDEF") != g.npos)
        return false;
      uint32_t value = 0;
      std::from_chars(g.data(), g.data() + g.size(), value, 16);
      out.push_back(value);
      if (colon == std::string_view::npos) return true;
      part.remove_prefix(colon + 1);
      if (part.empty()) return false;  // a trailing ":"
    }
    return true;
  };
  if (compressed) {
    if (!groups(text.substr(0, gap), head) || !groups(text.substr(gap + 2), tail)) return false;
    if (head.size() + tail.size() > 7) return false;
  } else if (!groups(text, head) || head.size() != 8) {
    return false;
  }
  std::vector<uint32_t> all = head;
  if (compressed) {
    all.resize(8 - tail.size(), 0);
    all.insert(all.end(), tail.begin(), tail.end());
  }
  return std::all_of(all.begin(), all.end() - 1, [](uint32_t g) { return g == 0; }) &&
         all.back() == 1;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (iequals(host, "localhost")) return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return is_ipv6_loopback(host.substr(1, host.size() - 2));
  return is_ipv4_loopback(host);
}

Status check_service_address(std::string_view url) {
  size_t colon = url.find("://");
  std::string_view scheme = colon == std::string_view::npos ? "" : url.substr(0, colon);
  std::string_view rest = colon == std::string_view::npos ? "" : url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find_first_of("@\\ ") != std::string_view::npos)
    return make_error("not an address of the update service: " + std::string(url));
  if (iequals(scheme, "https")) return unit;
  if (!iequals(scheme, "http"))
    return make_error("the update service is reached over https only: " + std::string(url));
  // The host without its port.
  std::string_view host = authority;
  size_t port = host.rfind(':');
  if (port != std::string_view::npos && host.find(']', port) == std::string_view::npos) {
    std::string_view digits = host.substr(port + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos)
      return make_error("not an address of the update service: " + std::string(url));
    host = host.substr(0, port);
  }
  if (!is_loopback_host(host))
    return make_error("plain http is allowed only to this machine: " + std::string(url));
  return unit;
}

Result<AppManifest> build_manifest(const std::string& update_service_base) {
  AppManifest m;
  m.product_name = kProductName;
  m.version = kVersion;
  m.identifier = kIdentifier;

  WindowSettings main;
  main.label = "main";
  main.url = "index.html";
  main.title = kWindowTitle;
  main.width = 1280;
  main.height = 720;
  main.center = true;
  main.resizable = false;
  main.maximizable = false;
  m.windows.push_back(main);

  if (auto ok = check_url(kDevUrl); !ok) return make_error(ok.error());
  m.dev_url = kDevUrl;
  m.frontend_dist = "../dist";
  m.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  if (auto allowed = check_service_address(update_service_base); !allowed)
    return allowed.take_error();
  m.update_service_base = update_service_base;
  Json updater = Json::object();
  updater["endpoints"] = Json::array({update_service_base + "/api/check-update"});
  updater["pubkey"] = std::string(compiled_update_pubkey());
  updater["windows"] = Json{{"installMode", "passive"}};
  m.plugins["updater"] = std::move(updater);
  return m;
}

std::string_view compiled_update_pubkey() {
  return VARNOKE_UPDATER_PUBKEY;
}

Result<AppContext> build_app_context(EmbeddedAssetStore assets,
                                     const std::string& update_service_base) {
  auto manifest = build_manifest(update_service_base);
  if (!manifest) return make_error(manifest.error());
  AppContext ctx;
  ctx.manifest = std::move(*manifest);
  auto version = parse_semantic_version(ctx.manifest.version);
  if (!version) return make_error(version.error());
  ctx.package =
      PackageIdentity{kProductName, *version, "Varnoke developers",
                      "Local web-development server and operations console", kProductName};
  ctx.window_icon = default_window_icon();
  ctx.permissions = build_window_permission_table();
  ctx.assets = assets;
  return ctx;
}

}  // namespace varnoke::manifest
