/*
 * Parses, orders and prints version numbers. parse_semantic_version cuts the text from the right:
 * the build part, then the pre-release, then the three numbers, refusing the whole text if one
 * piece is malformed. The comparison goes the other way, from the numbers through the pre-release
 * to the build part, and uses compare_identifiers for the last two. Since the parser refuses
 * leading zeros in the numbers, text() gives back exactly the text that was parsed.
 */
#include "manifest/semantic_version.h"

#include <charconv>
#include <tuple>

namespace varnoke::manifest {
namespace {

Result<uint64_t> parse_number(std::string_view part) {
  // "0" passes, "01" and an empty part do not.
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return make_error("bad number");
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  // from_chars stops quietly at the first non-digit, so "1x" shows only in ptr; a value beyond 64
  // bits shows in ec.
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
    // Catches an empty part, "a..b" and a trailing dot: after "a." start equals the length and
    // substr yields an empty view.
    if (id.empty()) return false;
    bool numeric = true;
    for (char c : id) {
      bool digit = c >= '0' && c <= '9';
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!digit && !letter) return false;
      numeric = numeric && digit;
    }
    // With strict numbers "01" is refused, while "0" and "01a" pass.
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
      // For an identifier of zeros the search returns npos and min turns that into its whole
      // length. The empty rest then ranks below any other number.
      ib.remove_prefix(std::min(ib.find_first_not_of('0'), ib.size()));
      // With leading zeros gone, the longer number is the larger: 9 < 10 by length, 10 < 12 by
      // digits. Nothing is converted, so no length can overflow.
      c = ia.size() <=> ib.size();
      if (c == 0) c = ia <=> ib;
    } else if (na != nb) {
      c = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = ia <=> ib;
    }
    if (c != 0) return c;
  }
  // Reached when one list ran out with no difference: "alpha" is used up while "alpha.1" still has
  // "1", so "alpha" ranks lower.
  return a.empty() == b.empty()
             ? std::strong_ordering::equal
             : (a.empty() ? std::strong_ordering::less : std::strong_ordering::greater);
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto refuse = [&] { return make_error("not a semantic version: " + std::string(text)); };
  SemanticVersion v;
  std::string_view core = text;
  // The build part goes first because it may contain "-": "1.0.0+a-b" has no pre-release.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(v.build, false)) return refuse();
  }
  // Only the first "-" separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
  // pre-release "a-b".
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
  // Compared as numbers from left to right, so 1.10.0 ranks above 1.9.9.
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

}  // namespace varnoke::manifest
