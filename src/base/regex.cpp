// Compiles UTF-8 patterns with PCRE2 and runs them for searching, listing and replacing; the code
// unit width has to be set before pcre2.h is included. The list and yes-or-no methods all go
// through search(), which turns the engine's offsets into byte spans of the subject. They differ
// in what an engine failure becomes: search(), search_all() and matches() hand it on, while find()
// and find_all() treat it as the end of matching. Spans hold no text, so group() needs the same
// subject again.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "base/regex.h"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

namespace varnoke::base {
namespace {

std::string pcre2_error_text(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  // A negative length means PCRE2 gave no complete message, so the bare number is told instead.
  if (n < 0) return "regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

PCRE2_SPTR units(std::string_view text) {
  return reinterpret_cast<PCRE2_SPTR>(text.data());
}

// The length of the UTF-8 character that starts at `pos` (1 at the end or on
// a byte that starts none, so scanning always moves on).
size_t char_length(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 1;
  auto lead = static_cast<unsigned char>(text[pos]);
  // The lead byte tells the length: 0xC3 gives 2, 0xE2 gives 3. If fewer bytes than that are left,
  // the answer is 1, so a scan never steps more than one past the end.
  size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return pos + n <= text.size() ? n : 1;
}

}  // namespace

// Owns the compiled pattern. Copies of a Regex share one Code, and the last of them to go frees
// it.
struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

std::string_view RegexMatch::group(std::string_view subject, size_t index) const {
  if (index >= groups.size() || !groups[index]) return {};
  return subject.substr(groups[index]->begin, groups[index]->size());
}

Result<Regex> Regex::compile(std::string_view pattern) {
  std::unique_ptr<pcre2_compile_context, CompileContextFree> context(
      pcre2_compile_context_create(nullptr));
  if (!context) return make_error("out of memory");
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(units(pattern), pattern.size(), PCRE2_UTF | PCRE2_UCP,
                                       &error, &offset, context.get());
  if (compiled == nullptr) {
    // The offset counts bytes into the pattern.
    return make_error(pcre2_error_text(error) + " at offset " + std::to_string(offset));
  }
  auto code = std::make_shared<Code>();
  code->code = compiled;
  return Regex(std::move(code));
}

Regex Regex::fixed(std::string_view pattern) {
  auto compiled = compile(pattern);
  if (!compiled) {
    // The pattern is printed with an explicit length because a string_view need not end in a zero
    // byte.
    std::fprintf(stderr, "invalid built-in pattern %.*s: %s\n", static_cast<int>(pattern.size()),
                 pattern.data(), compiled.error().c_str());
    std::abort();
  }
  return std::move(compiled).value();
}

Result<std::optional<RegexMatch>> Regex::search(std::string_view subject, size_t start) const {
  if (start > subject.size()) return std::optional<RegexMatch>();
  // Sized from the pattern, so there is a pair of offsets for the whole match and for every
  // capture group. Each call makes its own, which leaves the shared compiled code unchanged.
  MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
  if (!data) return make_error("out of memory");
  int rc = pcre2_match(code_->code, units(subject), subject.size(), start, 0, data.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<RegexMatch>();
  if (rc < 0) return make_error(pcre2_error_text(rc));
  if (rc == 0) return make_error("too many capture groups");
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  uint32_t pairs = pcre2_get_ovector_count(data.get());
  RegexMatch match;
  match.groups.resize(pairs);
  for (uint32_t i = 0; i < pairs; ++i) {
    // rc is one more than the highest group that took part. For "(a)|(b)|(c)" on "b" there are 4
    // pairs and rc is 3: group 1 is marked unset, group 3 lies beyond rc, and both stay empty
    // optionals.
    if (i >= static_cast<uint32_t>(rc) || ovector[2 * i] == PCRE2_UNSET) continue;
    match.groups[i] = RegexMatch::Span{ovector[2 * i], ovector[2 * i + 1]};
  }
  match.whole = *match.groups[0];
  return std::optional<RegexMatch>(std::move(match));
}

Result<std::vector<RegexMatch>> Regex::all_matches(std::string_view subject,
                                                   bool error_ends_the_list) const {
  std::vector<RegexMatch> found;
  size_t start = 0;
  // A start equal to the size is still tried, since a pattern may match the empty text at the very
  // end.
  while (start <= subject.size()) {
    auto match = search(subject, start);
    if (!match && !error_ends_the_list) return match.take_error();
    if (!match || !*match) break;
    start = (*match)->whole.end;
    // An empty match would be found again at the same place, so the scan moves on by a whole
    // character. "a*" on "éa" (3 bytes) gives 0-0, then 2-3, then 3-3, after which start is 4 and
    // the loop ends.
    if ((*match)->whole.size() == 0) start += char_length(subject, start);
    found.push_back(std::move(**match));
  }
  return found;
}

Result<std::vector<RegexMatch>> Regex::search_all(std::string_view subject) const {
  return all_matches(subject, false);
}

Result<bool> Regex::matches(std::string_view subject) const {
  auto match = search(subject);
  if (!match) return match.take_error();
  return match->has_value();
}

std::optional<RegexMatch> Regex::find(std::string_view subject, size_t start) const {
  auto match = search(subject, start);
  return match ? std::move(*match) : std::nullopt;
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  // With errors ending the list, all_matches() never answers an error, so value() always has a
  // list here; matches found before a failure are kept.
  return std::move(all_matches(subject, true)).value();
}

Result<std::string> Regex::replace(std::string_view subject, std::string_view replacement,
                                   Replacement kind, bool global) const {
  // With the overflow option, a buffer that is too small makes PCRE2 report the length it needs,
  // which the second attempt then uses.
  uint32_t options = PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
  if (global) options |= PCRE2_SUBSTITUTE_GLOBAL;
  if (kind == Replacement::Literal) options |= PCRE2_SUBSTITUTE_LITERAL;
  std::string out(subject.size() + replacement.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(code_->code, units(subject), subject.size(), 0, options, nullptr,
                              nullptr, units(replacement), replacement.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    // rc is the number of replacements; 0 is a success too and leaves the subject's text unchanged
    // in the output.
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return make_error(pcre2_error_text(rc));
    // length now holds the size needed, with room for the closing zero byte that a successful call
    // leaves out of its count.
    out.assign(length, '\0');
  }
  return make_error(pcre2_error_text(PCRE2_ERROR_NOMEMORY));
}

std::string escape_regex(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    bool plain =
        u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // "a.b" becomes "a\.b"; bytes from 0x80 up belong to longer UTF-8 characters and must not be
    // split by a backslash.
    if (!plain) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace varnoke::base
